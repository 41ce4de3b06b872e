// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line, read before any window exists: --help and
// --version print and end the program, --repair FILE repairs one recording,
// Qt's own options (-platform, -style, ...) are left to Qt, and anything
// else is refused with exit code 2.

#include <optional>

// The exit code when the command line is all the program has to do, or
// none when the program starts.
std::optional<int> RunCommandLine(int argc, char** argv);
