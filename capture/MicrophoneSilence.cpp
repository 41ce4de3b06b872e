// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/MicrophoneSilence.h"
#include "base/LogCategories.h"
#include "capture/StatusText.h"

void MicrophoneSilence::Begin(const QString& device)
{
    device_ = device;
    silent_ = false;
    loudWhenSaid_ = 0;
}

QStringList MicrophoneSilence::Check(const SoundLevelMeter::Quiet& quiet)
{
    if (!silent_ && quiet.seconds >= kSeconds) {
        silent_ = true;
        loudWhenSaid_ = quiet.loudBlocks;
        qCInfo(lcRecording).noquote()
            << QStringLiteral("microphone \"%1\": its sound has stayed below %2 dBFS for %3 s")
                   .arg(device_)
                   .arg(SoundLevelMeter::kQuietFloorDb)
                   .arg(quiet.seconds, 0, 'f', 1);
        return {MicrophoneSilentText(device_)};
    }
    if (silent_ && quiet.loudBlocks > loudWhenSaid_) {
        silent_ = false;
        qCInfo(lcRecording).noquote() << QStringLiteral("microphone \"%1\": sound comes in again").arg(device_);
        return {MicrophoneSoundBackText(device_)};
    }
    return {};
}
