// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmldom/XMLNode.h"

#include "base/Exceptions.h"
#include "xmldom/DomState.h"

TXMLNode::TXMLNode(std::shared_ptr<xmldom::DomState> state, QDomNode node)
    : state_(std::move(state)), node_(std::move(node)) {}

void TXMLNode::RequireNode() const
{
    if (node_.isNull())
        throw Exception(QStringLiteral("XML ノードがありません"));
}

QString TXMLNode::NodeName() const
{
    RequireNode();
    return node_.nodeName();
}

QDomNode::NodeType TXMLNode::NodeType() const
{
    RequireNode();
    return node_.nodeType();
}

bool TXMLNode::IsElement() const
{
    RequireNode();
    return node_.isElement();
}

TXMLNodeList TXMLNode::ChildNodes() const
{
    RequireNode();
    return TXMLNodeList(state_, node_.childNodes());
}

bool TXMLNode::HasAttribute(const QString& name) const
{
    RequireNode();
    return node_.isElement() && node_.toElement().hasAttribute(name);
}

QString TXMLNode::Attribute(const QString& name) const
{
    if (!HasAttribute(name))
        return QString();
    return node_.toElement().attribute(name);
}

void TXMLNode::SetAttribute(const QString& name, const QString& value)
{
    RequireNode();
    if (!node_.isElement())
        throw Exception(QStringLiteral("要素ではないノード %1 には属性を設定できません")
                            .arg(node_.nodeName()));
    QDomElement element = node_.toElement();
    element.setAttribute(name, value);
    state_->attributeOrder.Touch(element, name);
}

QStringList TXMLNode::AttributeNames() const
{
    RequireNode();
    if (!node_.isElement())
        return {};
    return state_->attributeOrder.Names(node_.toElement());
}

QString TXMLNode::Text() const
{
    RequireNode();
    return node_.isElement() ? node_.toElement().text() : node_.nodeValue();
}

TXMLNodeList::TXMLNodeList(std::shared_ptr<xmldom::DomState> state, QDomNodeList list)
    : state_(std::move(state)), list_(std::move(list)) {}

int TXMLNodeList::Count() const
{
    return list_.count();
}

TXMLNode TXMLNodeList::Nodes(int index) const
{
    if (index < 0 || index >= list_.count())
        throw EListError::IndexOutOfBounds(index);
    return TXMLNode(state_, list_.item(index));
}
