// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a recording's camera frames fare on their way to the file. A value;
// any thread.

#include <cstdint>

// The frames of the cameras' streams so far.
struct CameraFrameCounts {
    std::uint64_t skippedByDevice = 0;  // gaps in the device's frame numbers
    std::uint64_t droppedByBuffer = 0;  // let go by a full capture buffer
    std::uint64_t buffered = 0;         // in the capture buffer now
    std::uint64_t previewHeld = 0;      // held back from the preview
    // Frames that will not reach the file, as of now.
    std::uint64_t Lost() const { return skippedByDevice + droppedByBuffer; }
};
