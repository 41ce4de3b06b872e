#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Tells when a recording's camera or microphone sends nothing, and when it
// sends again: once each time, from what the file writer's keep-alive of
// its stream reports (media/writer/KeepAlive.h). The recording goes on
// meanwhile with the other stream. UI thread.

#include "capture/StatusText.h"
#include "media/writer/KeepAlive.h"
#include <QString>
#include <QStringList>

class DeviceSilence {
public:
    // `part`: Camera or Microphone.
    explicit DeviceSilence(FailingPart part) : part_(part) {}

    // A new recording from `device`.
    void Begin(const QString& device);
    // The status lines the figures call for now (none when nothing changed).
    QStringList Check(const KeepAlive::Figures& figures);
    // Takes the figures as said: their silence is another's to tell (a
    // device that went away, DeviceReturn.h).
    void Absorb(const KeepAlive::Figures& figures);

private:
    FailingPart part_;
    QString device_;
    std::uint64_t silencesSaid_ = 0;
    std::uint64_t resumesSaid_ = 0;
};
