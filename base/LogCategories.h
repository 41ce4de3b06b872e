// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's log, by subject. Quiet by default: the steps of a recording
// are logged at info level and only errors (warnings) are written out.
// Everything is turned on with
//   QT_LOGGING_RULES="kestrova.*.info=true"
#include <QLoggingCategory>

// Devices listed, formats offered, devices opened or refused.
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
// The graph built, run and stopped, and the errors its elements raise.
Q_DECLARE_LOGGING_CATEGORY(lcGraph)
// The file: its encoding, its end, the frames written.
Q_DECLARE_LOGGING_CATEGORY(lcWriter)
// A recording's life: the formats chosen, start, stop, frames lost.
Q_DECLARE_LOGGING_CATEGORY(lcRecording)
// What the user is told: status lines and error boxes.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
