// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to xmldom/: writes a document's tree as text.
//
// Nothing is indented or wrapped: the top-level nodes (declaration, comments,
// document element) go one to a line, and an element's content is written
// exactly as the tree holds it. Each line ends in CR LF, the last one too.
// Attribute values and text are escaped so that reading the output back
// gives the same values (tab, CR and LF in attribute values become character
// references).

#include "xmldom/DomState.h"
#include <QString>

namespace xmldom {

QString WriteXml(const DomState& state);

}  // namespace xmldom
