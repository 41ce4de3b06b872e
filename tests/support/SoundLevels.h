// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The level of a recording's sound, read back with ffmpeg (its own WMA
// decoder, at the file's own rate and channels, as 32-bit float): the
// synthetic microphone's beep, taken over the steady middle of each beep
// (20-80 ms into it), in dBFS.

#include <QString>
#include <optional>

struct BeepLevels {
    int beeps = 0;          // beeps found
    int channels = 0;
    double peakDb = -200;   // the highest sample of the beeps' middles, on any channel
    double rmsDb = -200;    // the highest RMS of a beep's middle, on any channel
};
// None when ffmpeg gives no sound.
std::optional<BeepLevels> ReadBeepLevels(const QString& path);

// The longest stretch of the file's sound whose every sample stays below
// `floorDb` dBFS, and where it begins (seconds from the first decoded sample).
struct SilentStretch {
    double seconds = 0;
    double start = 0;
};
std::optional<SilentStretch> LongestSilence(const QString& path, double floorDb);
