// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to xmldom/: the tree a TXMLDocument builds on activation, shared
// by the document and every node handle taken from it.

#include "xmldom/AttributeOrder.h"
#include <QDomDocument>
#include <QString>
#include <memory>

namespace xmldom {

struct DomState {
    QDomDocument document;
    AttributeOrder attributeOrder;
};

// Parses text into a new tree: whitespace-only text nodes are dropped and the
// source order of every element's attributes is recorded. Empty text gives an
// empty tree (no document element). Text that is not well-formed throws
// Exception carrying the parser's message and position.
std::shared_ptr<DomState> LoadDom(const QString& text);

}  // namespace xmldom
