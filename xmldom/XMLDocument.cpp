// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmldom/XMLDocument.h"

#include "base/Exceptions.h"
#include "xmldom/DomState.h"
#include "xmldom/XMLWriter.h"

void TXMLDocument::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active)
        state_ = xmldom::LoadDom(xml_);
    else
        state_.reset();
}

void TXMLDocument::SetXML(const QString& xml)
{
    if (Active())
        throw Exception(QStringLiteral("アクティブな XML 文書のテキストは変更できません"));
    xml_ = xml;
}

void TXMLDocument::RequireActive() const
{
    if (!Active())
        throw Exception(QStringLiteral("XML 文書がアクティブではありません"));
}

TXMLNode TXMLDocument::DocumentElement() const
{
    RequireActive();
    return TXMLNode(state_, state_->document.documentElement());
}

QString TXMLDocument::GetXML() const
{
    RequireActive();
    return xmldom::WriteXml(*state_);
}
