// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `kestrova --repair FILE`: repairs a recording left unfinished (see
// asffile/AsfRepair.h) without starting the program's windows, so it runs
// without a display. Prints "FILE: 12.3 s (repaired)" or
// "FILE: 12.3 s (already whole)" on stdout and exits 0; prints the reason on
// stderr and exits 1 when the file cannot be repaired, or is not a regular
// file (a FIFO, a device, a directory: refused before it is opened for
// reading), or a recording holds it.

#include <optional>

// The exit code when the arguments ask for the command, none otherwise (the
// program then starts as usual).
std::optional<int> RunRepairCommand(int argc, char** argv);
