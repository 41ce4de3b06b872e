// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmldom/DomState.h"

#include "base/Exceptions.h"

namespace xmldom {
namespace {

bool IsBlank(const QString& text)
{
    for (QChar c : text) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
            c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

// Qt already leaves out whitespace-only text by default; this makes sure of
// it whatever the Qt version (CDATA sections are kept: they are content).
void DropBlankText(QDomNode parent)
{
    QDomNode n = parent.firstChild();
    while (!n.isNull()) {
        QDomNode next = n.nextSibling();
        if (n.nodeType() == QDomNode::TextNode && IsBlank(n.nodeValue()))
            parent.removeChild(n);
        else if (n.hasChildNodes())
            DropBlankText(n);
        n = next;
    }
}

}  // namespace

std::shared_ptr<DomState> LoadDom(const QString& text)
{
    auto state = std::make_shared<DomState>();
    if (text.isEmpty())
        return state;

    QString message;
    int line = 0;
    int column = 0;
    if (!state->document.setContent(text, false, &message, &line, &column))
        throw Exception(QStringLiteral("XML の解析エラー: %1 (%2 行、%3 列)")
                            .arg(message).arg(line).arg(column));
    DropBlankText(state->document);
    state->attributeOrder.Record(state->document, text);
    return state;
}

}  // namespace xmldom
