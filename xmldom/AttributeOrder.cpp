// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmldom/AttributeOrder.h"

#include <QDomNamedNodeMap>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>

namespace xmldom {

bool AttributeOrder::KeyOf(const QDomElement& element, Key* key)
{
    if (element.lineNumber() < 0 || element.columnNumber() < 0)
        return false;
    *key = Key(element.lineNumber(), element.columnNumber());
    return true;
}

void AttributeOrder::Record(const QDomDocument& document, const QString& text)
{
    order_.clear();

    // Elements of the parsed tree in document order, which is also the order
    // in which a stream reader meets their start tags.
    std::vector<QDomElement> elements;
    std::function<void(const QDomNode&)> collect = [&](const QDomNode& parent) {
        for (QDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling()) {
            if (n.isElement()) {
                elements.push_back(n.toElement());
                collect(n);
            }
        }
    };
    collect(document);

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    size_t index = 0;
    while (!reader.atEnd() && index < elements.size()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QDomElement& element = elements[index++];
        if (element.tagName() != reader.qualifiedName())
            break;  // the two reads disagree; keep what matched so far
        QStringList names;
        for (const QXmlStreamAttribute& a : reader.attributes())
            names << a.qualifiedName().toString();
        Key key;
        if (KeyOf(element, &key))
            order_.insert(key, names);
    }
}

void AttributeOrder::Touch(const QDomElement& element, const QString& name)
{
    Key key;
    if (!KeyOf(element, &key))
        return;
    auto it = order_.find(key);
    if (it == order_.end())
        return;
    if (!it->contains(name))
        it->append(name);
}

QStringList AttributeOrder::Names(const QDomElement& element) const
{
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList present;
    for (int i = 0; i < attributes.length(); ++i)
        present << attributes.item(i).nodeName();

    QStringList names;
    Key key;
    if (KeyOf(element, &key)) {
        const auto it = order_.constFind(key);
        if (it != order_.constEnd()) {
            for (const QString& name : *it) {
                if (present.removeOne(name))
                    names << name;
            }
        }
    }
    std::sort(present.begin(), present.end());
    return names + present;
}

}  // namespace xmldom
