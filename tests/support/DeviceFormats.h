// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a device really delivers what its dialog lists: every format a
// user can pick (video with a video info header, sound) is set through the
// device filter's stream configuration, as a start does, and the filter runs
// into a sink until its first buffer arrives.

#include "media/devices/Moniker.h"
#include <QStringList>

// One line per listed format that did not stream with exactly its caps
// ("<description>: <what happened>"); empty when every one did. formats
// receives the number of formats tried.
QStringList FormatsThatDoNotStream(const MonikerPtr& device, int* formats = nullptr);
