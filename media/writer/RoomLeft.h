// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the disk holds out: the room left for a recording's file divided
// by the rate at which the file really grows (its size looked at now and
// then), so that it follows what the encoders make of the picture, not what
// the profile promises.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

// The file's growth over the last kWindowSeconds of its sizes.
class FileGrowth {
public:
    static constexpr double kWindowSeconds = 10;
    // Sizes over a shorter stretch than this give no rate yet.
    static constexpr double kShortestSeconds = 2;

    // The file had `bytes` at `seconds` (any steady clock, increasing).
    void Add(double seconds, std::uint64_t bytes);
    void Clear() { sizes_.clear(); }
    // Bytes a second over the sizes of the last window; none while they span
    // less than kShortestSeconds.
    std::optional<double> BytesPerSecond() const;

private:
    std::deque<std::pair<double, std::uint64_t>> sizes_;
};

// Bytes the file at `fd` may still grow by before the writer stops it: the
// room its file system gives the user, less what the writer keeps for the
// file's end (DiskGuard.h), and no more than the process's file-size limit
// leaves. None when the file system does not tell.
std::optional<std::uint64_t> RoomForFile(int fd);

// Seconds until `room` bytes are used at `bytesPerSecond`; none without a
// growth to go by.
std::optional<double> SecondsLeft(std::uint64_t room, std::optional<double> bytesPerSecond);
