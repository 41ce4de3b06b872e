// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Frames a camera skipped before they reached the program: capture drivers
// number the frames they capture (V4L2's sequence, PipeWire's header
// sequence, carried as the buffers' offset), and a frame the device could not
// hand over (its own queue was full) leaves a gap in the numbers. Buffers
// without a number count nothing, and a new stream (the device came back)
// numbers its frames anew.
//
// Threads: counted on the device's streaming thread, read from any thread.

#include <gst/gst.h>
#include <atomic>
#include <cstdint>
#include <memory>

class DeviceFrameGaps {
public:
    // Counts the gaps in the numbers of the frames leaving `devicePad`.
    static std::shared_ptr<DeviceFrameGaps> Install(GstPad* devicePad);

    std::uint64_t Skipped() const { return skipped_; }

    // The count for one numbered frame after `last` (none yet: -1).
    static std::uint64_t Gap(std::int64_t last, std::uint64_t number);

private:
    static GstPadProbeReturn OnFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    std::atomic<std::uint64_t> skipped_{0};
    std::int64_t last_ = -1;  // the device's streaming thread only
};
