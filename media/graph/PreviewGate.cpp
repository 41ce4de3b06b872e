// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/PreviewGate.h"

std::shared_ptr<PreviewGate> PreviewGate::Install(GstPad* previewPad)
{
    auto gate = std::make_shared<PreviewGate>();
    gst_pad_add_probe(previewPad, GST_PAD_PROBE_TYPE_BUFFER, &PreviewGate::OnFrame,
                      new std::shared_ptr<PreviewGate>(gate),
                      [](gpointer d) { delete static_cast<std::shared_ptr<PreviewGate>*>(d); });
    return gate;
}

void PreviewGate::Follow(std::shared_ptr<const CaptureBuffer> buffer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    buffer_ = std::move(buffer);
}

GstClockTime PreviewGate::Interval(double fill)
{
    if (fill < 0.05)
        return 0;
    if (fill < 0.5)
        return GST_SECOND / 5;
    return GST_SECOND;
}

bool PreviewGate::Pass(GstClockTime pts)
{
    std::shared_ptr<const CaptureBuffer> buffer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer = buffer_;
    }
    const GstClockTime interval = buffer ? Interval(buffer->Fill()) : 0;
    if (interval == 0 || !GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(lastShown_)
        || pts < lastShown_ || pts - lastShown_ >= interval) {
        lastShown_ = pts;
        return true;
    }
    return false;
}

GstPadProbeReturn PreviewGate::OnFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    PreviewGate& gate = **static_cast<std::shared_ptr<PreviewGate>*>(data);
    if (gate.Pass(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info))))
        return GST_PAD_PROBE_OK;
    ++gate.held_;
    return GST_PAD_PROBE_DROP;
}
