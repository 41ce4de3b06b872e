// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `kestrova --repair FILE`: repairs a recording left unfinished (see
// asffile/AsfRepair.h) without starting the program's windows, so it runs
// without a display. In Japanese, as the rest of the program:
//   exit 0, on stdout  "FILE: 修復しました (12.3 秒)"
//                      "FILE: 修復の必要はありません (12.3 秒)" (already whole)
//   exit 1, on stderr  "FILE: 修復できませんでした (ファイルがありません)" when the
//                      file cannot be repaired, is missing, is not a regular
//                      file (a FIFO, a device, a directory: refused before it
//                      is opened for reading), or a recording holds it; the
//                      English reason goes to the log (kestrova.recording)
//   exit 1, on stderr  "使い方: kestrova --repair FILE" for other arguments
// FILE is printed as it was given.

#include <optional>

// The exit code when the arguments ask for the command, none otherwise (the
// program then starts as usual).
std::optional<int> RunRepairCommand(int argc, char** argv);

