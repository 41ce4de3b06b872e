// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Punctuation in the program's own Japanese texts: a Japanese sentence ends
// in 。, a question in ？, and figures are set off with 、. Pure functions;
// any thread.

#include <QChar>
#include <QString>

// Kana, kanji, the CJK symbols and punctuation (「」、。), the full-width
// forms (（）！？) and half-width katakana.
bool IsJapanese(QChar c);

// 。 ． ！ ？ 、: a Japanese text that ends in one of these needs no full stop.
bool IsJapaneseStop(QChar c);

// The full stop for a text that ends in `last`: 。 after a Japanese
// character, "." after any other.
QChar FullStopAfter(QChar last);

// Where `text` has an ASCII ".", "?" or "," right after a Japanese character
// (the index of the mark), or -1. A check for the program's own texts.
int AsciiMarkAfterJapanese(const QString& text);
