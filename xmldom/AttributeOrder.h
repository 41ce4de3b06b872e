// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to xmldom/: the order in which each element's attributes are
// written out.
//
// Qt's DOM keeps attributes in a hash, so its own output order changes from
// run to run. We remember the order the source text gave (elements are keyed
// by the line and column where the parser finished their start tag, which is
// unique per parsed element); attributes added later go after those, in the
// order they were added. Elements without a record (not parsed from text)
// write their attributes sorted by name.

#include <QDomElement>
#include <QHash>
#include <QPair>
#include <QStringList>

namespace xmldom {

class AttributeOrder {
public:
    // Records the source order of every element's attributes, walking the
    // parsed tree of document alongside a second read of text.
    void Record(const QDomDocument& document, const QString& text);
    // Notes that name was set on element (appended if new to it).
    void Touch(const QDomElement& element, const QString& name);
    // The element's current attribute names in output order.
    QStringList Names(const QDomElement& element) const;

private:
    using Key = QPair<int, int>;
    static bool KeyOf(const QDomElement& element, Key* key);
    QHash<Key, QStringList> order_;
};

}  // namespace xmldom
