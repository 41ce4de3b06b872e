// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Visual styles: Qt style sheets shipped as resources under :/styles, each
// registered under a display name. Names are compared without regard to case.

#include <QString>
#include <QStringList>

class TStyleManager {
public:
    // Applies the named style to the application. When no style has that
    // name: false, and with showErrorDialog an error box says
    // "スタイル '<name>' が見つかりません"; the current look stays.
    static bool TrySetStyle(const QString& name, bool showErrorDialog = true);
    static QStringList StyleNames();
    static QString ActiveStyleName();
};
