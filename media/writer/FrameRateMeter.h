// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rate at which the camera really delivers, from the times of the frames
// that go to the file: a webcam in low light stretches its exposure and
// often halves its rate, while its format still says 30 frames a second.
// A probe on the writer's picture (before anything is filled in for a
// silent camera) notes each frame's time; the rate is that of the frames of
// the last kWindow of the stream's own time, so it neither depends on when
// the UI thread looks nor on frames that wait in the capture buffer.
//
// Threads: the probe runs on the stream's streaming thread; every member
// function may be called from any thread. The probe holds a reference to the
// meter, so either may go first.

#include <gst/gst.h>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class FrameRateMeter {
public:
    // How much of the stream the rate is taken over.
    static constexpr GstClockTime kWindow = 2 * GST_SECOND;

    // Measures the frames leaving `pad`.
    static std::shared_ptr<FrameRateMeter> Install(GstPad* pad);

    // Forgets the frames seen (a new run).
    void Reset();
    // Frames per second over the last kWindow of stream time; none until
    // the frames seen span half of it.
    std::optional<double> FramesPerSecond() const;
    // Frames seen since the run began.
    std::uint64_t Frames() const;

    // Notes a frame at `pts` (stream time, ns); what the probe does.
    void Add(GstClockTime pts);

private:
    static GstPadProbeReturn OnFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    // Enough for kWindow at 120 frames a second.
    static constexpr std::size_t kKept = 256;
    mutable std::mutex mutex_;
    std::array<GstClockTime, kKept> times_{};  // frame n's time at n % kKept; guarded by mutex_
    std::uint64_t frames_ = 0;                 // guarded by mutex_
};
