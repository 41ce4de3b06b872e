// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/FrameRateMeter.h"
#include "media/gst/SharedProbe.h"

// The pad probe feeds frame times through Add into a ring, and the rate is worked out from them
// only when FramesPerSecond is called; one mutex guards ring and count.
std::shared_ptr<FrameRateMeter> FrameRateMeter::Install(GstPad* pad)
{
    auto meter = std::make_shared<FrameRateMeter>();
    gst::AddSharedProbe(pad, GST_PAD_PROBE_TYPE_BUFFER, &FrameRateMeter::OnFrame, meter);
    return meter;
}

void FrameRateMeter::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Old times can stay in the ring, since reads are bounded by the count.
    frames_ = 0;
}

void FrameRateMeter::Add(GstClockTime pts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    times_[frames_ % kKept] = pts;
    ++frames_;
}

std::uint64_t FrameRateMeter::Frames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::optional<double> FrameRateMeter::FramesPerSecond() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_ < 2)
        return std::nullopt;
    const GstClockTime last = times_[(frames_ - 1) % kKept];
    // The earliest frame within the window behind the last one; frames whose
    // times go back (a camera that started counting anew) end the search.
    std::uint64_t first = frames_ - 1;
    // Earlier slots are overwritten: after 300 frames, only 44 to 299 remain.
    const std::uint64_t oldest = frames_ > kKept ? frames_ - kKept : 0;
    while (first > oldest) {
        const GstClockTime before = times_[(first - 1) % kKept];
        // Testing the order first keeps the unsigned subtraction from wrapping.
        if (before > times_[first % kKept] || last - before > kWindow)
            break;
        --first;
    }
    const GstClockTime span = last - times_[first % kKept];
    // This also keeps a zero span out of the division.
    if (span < kWindow / 2)
        return std::nullopt;
    // Intervals count, not frames: 21 frames 100 ms apart give 20 / 2 s = 10.
    return double(frames_ - 1 - first) * double(GST_SECOND) / double(span);
}

GstPadProbeReturn FrameRateMeter::OnFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    FrameRateMeter& meter = gst::Shared<FrameRateMeter>(data);
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // A frame without a time is left out of Frames() too.
    if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
        meter.Add(GST_BUFFER_PTS(buffer));
    return GST_PAD_PROBE_OK;
}
