// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/LevelMeterModel.h"
#include <algorithm>
#include <cmath>

double LevelMeterModel::ToDb(float level)
{
    if (!(level > 0))
        return kFloorDb;
    return std::max(kFloorDb, 20.0 * std::log10(double(level)));
}

double LevelMeterModel::Fraction(double db)
{
    return std::clamp((db - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

void LevelMeterModel::Feed(const SoundLevelMeter::Levels& levels, double now)
{
    if (levels.channels > 0 && std::size_t(levels.channels) != channels_.size())
        channels_.assign(std::size_t(levels.channels), Channel{});
    const double fall = fedAt_ < 0 ? 0 : std::max(0.0, now - fedAt_) * kFallDbPerSecond;
    fedAt_ = now;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        Channel& ch = channels_[c];
        const bool fresh = levels.blocks > 0;
        const double rms = fresh ? ToDb(levels.rms[c]) : kFloorDb;
        const double peak = fresh ? ToDb(levels.peak[c]) : kFloorDb;
        ch.rmsDb = std::max(rms, std::max(kFloorDb, ch.rmsDb - fall));
        ch.peakDb = std::max(peak, std::max(kFloorDb, ch.peakDb - fall));
        if (peak >= ch.holdDb) {
            ch.holdDb = peak;
            ch.heldAt = now;
        } else if (now - ch.heldAt > kHoldSeconds) {
            ch.holdDb = std::max(ch.peakDb, ch.holdDb - fall);
        }
    }
}
