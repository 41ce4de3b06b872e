// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells when a recording's microphone sends only silence: a muted input, or
// the wrong one chosen. The sound that goes into the file has stayed below
// the meter's floor (SoundLevelMeter.h: digital silence, or below about
// -70 dBFS) for kSeconds of its own time: the status log says so once, and
// once more when sound comes in again. A microphone that sends nothing at
// all is DeviceSilence's to tell. UI thread.

#include "media/writer/SoundLevelMeter.h"
#include <QString>
#include <QStringList>
#include <cstdint>

class MicrophoneSilence {
public:
    static constexpr double kSeconds = 5.0;

    // A new recording from `device`.
    void Begin(const QString& device);
    // The status lines the meter's figures call for now (none when nothing changed).
    QStringList Check(const SoundLevelMeter::Quiet& quiet);

private:
    QString device_;
    bool silent_ = false;             // the silence has been said, and no sound came since
    std::uint64_t loudWhenSaid_ = 0;  // the meter's loud blocks when it was said
};
