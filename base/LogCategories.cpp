// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/LogCategories.h"

Q_LOGGING_CATEGORY(lcDevices, "kestrova.devices", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGraph, "kestrova.graph", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWriter, "kestrova.writer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRecording, "kestrova.recording", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "kestrova.ui", QtWarningMsg)
