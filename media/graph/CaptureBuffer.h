// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The buffer in front of the file's encoder: the queue on a camera's capture
// stream, held by time and memory rather than by a count of frames, so that
// the encoder can fall behind for seconds (other work on the machine, a slow
// disk) without the file losing a frame, while memory stays bounded.
//
// When it is full it lets the newest frame go, and counts it: the camera is
// never held up, so the preview and the sound go on. Where the camera sends
// compressed frames they are buffered before they are decoded: a 1080p JPEG
// frame is about 200 KB, the decoded one 3 MB.
//
// Threads: the counters are kept by probes on the queue's pads (streaming
// threads) and may be read from any thread.

#include "media/gst/GstPtr.h"
#include <atomic>
#include <cstdint>
#include <memory>

class CaptureBuffer {
public:
    // At most this long a stall, or this much memory, whichever comes first.
    static constexpr GstClockTime kTime = 10 * GST_SECOND;
    static constexpr guint kRawBytes = 96u << 20;
    static constexpr guint kCompressedBytes = 64u << 20;

    // Sets the queue's limits (`compressed`: the frames are not decoded yet)
    // and counts what goes in and out of it.
    static std::shared_ptr<CaptureBuffer> Install(const gst::Element& queue, bool compressed);

    // How full it is: 0 empty, 1 full, by time or by memory.
    double Fill() const;
    // Frames it let go because it was full.
    std::uint64_t Dropped() const;
    // Frames in it now (waiting for the encoder).
    std::uint64_t Held() const;

private:
    explicit CaptureBuffer(const gst::Element& queue) : queue_(queue) {}
    static GstPadProbeReturn OnFrame(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    // The queue itself has no limit: the probe on its input lets a frame go
    // when the buffer is full, so that every one it lets go is counted.
    gst::Element queue_;
    guint bytes_ = kRawBytes;
    std::atomic<std::uint64_t> dropped_{0};
};
