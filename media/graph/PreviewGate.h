// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview yields to the file: while the file's capture buffer fills (the
// encoder is falling behind), the preview's frames are held back before they
// cost anything, so that the processor goes to the encoder. With the buffer
// nearly empty every frame passes; while it fills, a few frames a second;
// once it is half full, one a second, so that the picture still moves.
// Every frame held back is counted.
//
// Threads: the gate runs on the preview's streaming thread; the capture
// buffer is given from the UI thread, and the count is read from any thread.

#include "media/graph/CaptureBuffer.h"
#include <gst/gst.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class PreviewGate {
public:
    // Gates the frames leaving `previewPad`.
    static std::shared_ptr<PreviewGate> Install(GstPad* previewPad);

    // The buffer whose fill the gate follows (none: every frame passes).
    void Follow(std::shared_ptr<const CaptureBuffer> buffer);

    std::uint64_t Held() const { return held_; }

    // The least time between two frames shown while the capture buffer is
    // this full (0: no limit).
    static GstClockTime Interval(double fill);

private:
    static GstPadProbeReturn OnFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    bool Pass(GstClockTime pts);

    std::mutex mutex_;  // guards buffer_
    std::shared_ptr<const CaptureBuffer> buffer_;
    std::atomic<std::uint64_t> held_{0};
    GstClockTime lastShown_ = GST_CLOCK_TIME_NONE;  // the streaming thread only
};
