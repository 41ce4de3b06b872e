#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The user's words for the operating system's error numbers (errno). The
// system's own text (strerror) is English, or whatever language the desktop
// has; the program shows these Japanese phrases instead and leaves the
// system's text to the log. Pure functions; any thread.

#include <QString>
#include <vector>

// The phrase for `errnum`: "デバイスまたはリソースが使用中です" for EBUSY;
// for a number without a phrase of its own, "システムのエラーです (エラー番号 N)".
QString ErrnoText(int errnum);

// The error numbers that have a phrase of their own, in the table's order.
const std::vector<int>& ErrnoTextNumbers();

// The error number whose text `text` is, exactly: the system's text in the
// C locale or in the desktop's, or the phrase above; 0 for any other text.
// Tells which system error an element reported in bare words.
int ErrnoOfText(const QString& text);
