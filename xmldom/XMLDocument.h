// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TXMLDocument: the program's XML document component, a DOM over Qt XML.
//
// Life cycle: give it text with SetXML() while inactive, then SetActive(true)
// parses the text into a tree (whitespace-only text nodes are dropped).
// While active, DocumentElement() gives the root node to read and edit, and
// GetXML() writes the current tree back as text. SetActive(false) drops the
// tree; the text given with SetXML() is kept, so activating again starts
// over from it.
//
// Output text: one line per top-level node, no indentation, every line
// (the last one too) ending in CR LF. Attributes keep the order of the text
// they were read from; attributes added later follow, in the order added.
// (Qt's own DOM output order is random from run to run: Qt 6 keeps
// attributes in a hash. This component writes the text itself.)
//
// Not thread-safe: use one document from one thread at a time. Not copyable.

#include "xmldom/XMLNode.h"
#include <QString>
#include <memory>

class TXMLDocument {
public:
    TXMLDocument() = default;
    explicit TXMLDocument(const QString& xml) : xml_(xml) {}
    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    bool Active() const { return state_ != nullptr; }
    // Activating parses XML(): text that is not well-formed throws Exception
    // with the parser's message and position, and the document stays
    // inactive. Empty text gives an empty tree (no document element).
    // Deactivating drops the tree. Setting the current state does nothing.
    void SetActive(bool active);

    // The text the document is loaded from.
    const QString& XML() const { return xml_; }
    // Only while inactive; throws Exception while active.
    void SetXML(const QString& xml);

    // The root element; a null node when the tree has none. Throws Exception
    // while inactive.
    TXMLNode DocumentElement() const;

    // The current tree as text (see above). Throws Exception while inactive.
    QString GetXML() const;
    QString XMLText() const { return GetXML(); }

private:
    void RequireActive() const;

    QString xml_;
    std::shared_ptr<xmldom::DomState> state_;
};
