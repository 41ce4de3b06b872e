// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Start-up: title, style, the three windows in their order, the message loop.

#include <QString>

// Runs the program on the application object that exists; returns the exit
// code. When the main window cannot be made, the error is reported in the
// system's error box "アプリケーションエラー" and the code is 1.
int RunApplication();

// The text of that box: the error's kind, module and address, then its message.
QString ApplicationErrorText(const char* kind, const QString& module, const void* address, const QString& message);
