// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the sound level meter shows, per channel, in dBFS: the RMS and the
// peak of the sound as bars that rise at once and fall at kFallDbPerSecond,
// and the peak held for kHoldSeconds before it falls too. Fed with the
// levels measured since it was last fed (SoundLevelMeter::ReadSince) and
// the time; a plain value of the UI thread.

#include "media/writer/SoundLevelMeter.h"
#include <vector>

class LevelMeterModel {
public:
    // The bottom of the scale, in dBFS: anything quieter shows as nothing.
    static constexpr double kFloorDb = -60.0;
    // From here up a level is near clipping (drawn red).
    static constexpr double kNearClippingDb = -3.0;
    static constexpr double kFallDbPerSecond = 20.0;
    static constexpr double kHoldSeconds = 1.5;

    struct Channel {
        double rmsDb = kFloorDb;
        double peakDb = kFloorDb;
        double holdDb = kFloorDb;
        double heldAt = 0;  // when the hold was last raised (seconds)
    };

    // Takes in what was measured since the last call; `now` in seconds of a
    // steady clock.
    void Feed(const SoundLevelMeter::Levels& levels, double now);
    const std::vector<Channel>& Channels() const { return channels_; }

    // A level (fraction of full scale) in dBFS, at least kFloorDb.
    static double ToDb(float level);
    // Where a level in dBFS sits on the scale: 0 at the floor, 1 at 0 dBFS.
    static double Fraction(double db);

private:
    std::vector<Channel> channels_;
    double fedAt_ = -1;
};
