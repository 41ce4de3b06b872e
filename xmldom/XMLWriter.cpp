// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmldom/XMLWriter.h"

#include <QTextStream>

namespace xmldom {
namespace {

QString EscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

QString EscapeAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("&quot;"); break;
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        default: out += EscapeText(QString(c));
        }
    }
    return out;
}

void WriteNode(const DomState& state, const QDomNode& node, QString& out)
{
    switch (node.nodeType()) {
    case QDomNode::ElementNode: {
        const QDomElement element = node.toElement();
        out += QLatin1Char('<') + element.tagName();
        for (const QString& name : state.attributeOrder.Names(element)) {
            out += QLatin1Char(' ') + name + QLatin1String("=\"") +
                   EscapeAttribute(element.attribute(name)) + QLatin1Char('"');
        }
        if (!element.hasChildNodes()) {
            out += QLatin1String("/>");
            return;
        }
        out += QLatin1Char('>');
        for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
            WriteNode(state, child, out);
        out += QLatin1String("</") + element.tagName() + QLatin1Char('>');
        return;
    }
    case QDomNode::TextNode:
        out += EscapeText(node.nodeValue());
        return;
    case QDomNode::CDATASectionNode:
        out += QLatin1String("<![CDATA[") + node.nodeValue() + QLatin1String("]]>");
        return;
    case QDomNode::CommentNode:
        out += QLatin1String("<!--") + node.nodeValue() + QLatin1String("-->");
        return;
    case QDomNode::ProcessingInstructionNode: {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        out += QLatin1String("<?") + pi.target();
        if (!pi.data().isEmpty())
            out += QLatin1Char(' ') + pi.data();
        out += QLatin1String("?>");
        return;
    }
    default: {
        // Document types, entity references and the like: Qt's own form.
        QString text;
        QTextStream stream(&text);
        node.save(stream, 0);
        stream.flush();
        out += text.trimmed();
        return;
    }
    }
}

}  // namespace

QString WriteXml(const DomState& state)
{
    QString out;
    for (QDomNode n = state.document.firstChild(); !n.isNull(); n = n.nextSibling()) {
        QString line;
        WriteNode(state, n, line);
        // Text content may itself hold line breaks; as in a list of lines,
        // every break in the output becomes CR LF.
        line.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        out += line + QLatin1String("\r\n");
    }
    return out;
}

}  // namespace xmldom
