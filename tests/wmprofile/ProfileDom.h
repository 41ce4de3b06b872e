// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers: profile XML edited through Qt's DOM (independent of the
// program's own XML component), to make variants of a profile text.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace testprofile {

inline QDomDocument Parse(const QString& text)
{
    QDomDocument d;
    d.setContent(text);
    return d;
}

// The index-th element named tag, in document order.
inline QDomElement Element(const QDomDocument& d, const QString& tag, int index = 0)
{
    return d.elementsByTagName(tag).item(index).toElement();
}

using Mutation = std::function<void(QDomDocument&)>;

inline Mutation SetAttr(const char* tag, int index, const char* name, const char* value)
{
    return [=](QDomDocument& d) {
        Element(d, QString::fromLatin1(tag), index)
            .setAttribute(QString::fromLatin1(name), QString::fromLatin1(value));
    };
}

inline Mutation RemoveAttr(const char* tag, int index, const char* name)
{
    return [=](QDomDocument& d) {
        Element(d, QString::fromLatin1(tag), index).removeAttribute(QString::fromLatin1(name));
    };
}

inline Mutation RemoveElement(const char* tag, int index)
{
    return [=](QDomDocument& d) {
        QDomElement e = Element(d, QString::fromLatin1(tag), index);
        e.parentNode().removeChild(e);
    };
}

inline Mutation Both(Mutation a, Mutation b)
{
    return [=](QDomDocument& d) { a(d); b(d); };
}

inline QString Mutated(const QString& text, const Mutation& m)
{
    QDomDocument d = Parse(text);
    m(d);
    return d.toString(2);
}

}  // namespace testprofile
