// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Modal message boxes. All are real QMessageBox dialogs run with exec(), so
// they block the calling handler until the user answers.

#include <QString>

// A plain message box with an OK button, titled with the application title.
void ShowMessage(const QString& text);
// An error box: error icon, one OK button (as the application's default
// handler shows an error).
void ErrorBox(const QString& title, const QString& text);
