// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Nodes of a TXMLDocument's DOM, as value handles (cheap to copy).
//
// A node handle refers to one node of the tree the document built when it
// was activated. The handle shares that tree, so it stays safe to use after
// the document is deactivated, but from then on it refers to the detached old
// tree: changes through it no longer reach the document. A default-constructed
// handle is null (IsNull()); every other call on a null handle throws
// Exception. Handles are not thread-safe; use a document and its nodes from
// one thread at a time.

#include <QDomNode>
#include <QString>
#include <QStringList>
#include <memory>

namespace xmldom {
struct DomState;
}

class TXMLNodeList;

class TXMLNode {
public:
    TXMLNode() = default;

    bool IsNull() const { return node_.isNull(); }
    // Tag name for elements, "#text", "#comment", ... for the other kinds.
    QString NodeName() const;
    QDomNode::NodeType NodeType() const;
    bool IsElement() const;

    // The node's children in document order. Whitespace-only text was
    // dropped when the document was loaded, so positions count elements,
    // comments, non-blank text and the like.
    TXMLNodeList ChildNodes() const;

    // Attribute access, for elements (other kinds have no attributes).
    bool HasAttribute(const QString& name) const;
    // The value, or a null QString when the attribute is absent.
    QString Attribute(const QString& name) const;
    // Replaces the value of an existing attribute (it keeps its place in the
    // output) or adds the attribute after the existing ones. Throws
    // Exception on a node that is not an element.
    void SetAttribute(const QString& name, const QString& value);
    // Attribute names in the order GetXML() writes them.
    QStringList AttributeNames() const;

    // Concatenated text of the node and its descendants.
    QString Text() const;

    // Read access to the underlying Qt node (shares the tree; do not change
    // attributes through it, or their output order is no longer kept).
    QDomNode DomNode() const { return node_; }

private:
    friend class TXMLNodeList;
    friend class TXMLDocument;
    TXMLNode(std::shared_ptr<xmldom::DomState> state, QDomNode node);
    void RequireNode() const;

    std::shared_ptr<xmldom::DomState> state_;
    QDomNode node_;
};

// The children of one node, by position.
class TXMLNodeList {
public:
    int Count() const;
    // The child at a position 0..Count()-1; any other position throws
    // EListError::IndexOutOfBounds(index).
    TXMLNode Nodes(int index) const;
    TXMLNode operator[](int index) const { return Nodes(index); }

private:
    friend class TXMLNode;
    TXMLNodeList(std::shared_ptr<xmldom::DomState> state, QDomNodeList list);

    std::shared_ptr<xmldom::DomState> state_;
    QDomNodeList list_;
};
