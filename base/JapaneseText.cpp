// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/JapaneseText.h"

bool IsJapanese(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF)     // CJK symbols and punctuation, hiragana, katakana
           || (u >= 0x3400 && u <= 0x4DBF)  // kanji, extension A
           || (u >= 0x4E00 && u <= 0x9FFF)  // kanji
           || (u >= 0xF900 && u <= 0xFAFF)  // compatibility kanji
           || (u >= 0xFF01 && u <= 0xFF9F); // full-width forms, half-width katakana
}

bool IsJapaneseStop(QChar c)
{
    switch (c.unicode()) {
    case u'。':
    case u'．':
    case u'！':
    case u'？':
    case u'、':
        return true;
    default:
        return false;
    }
}

QChar FullStopAfter(QChar last)
{
    return IsJapanese(last) ? QChar(u'。') : QLatin1Char('.');
}

int AsciiMarkAfterJapanese(const QString& text)
{
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if ((c == QLatin1Char('.') || c == QLatin1Char('?') || c == QLatin1Char(',')) && IsJapanese(text.at(i - 1)))
            return i;
    }
    return -1;
}
