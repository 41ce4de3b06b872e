// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/CaptureBuffer.h"
#include <algorithm>

std::shared_ptr<CaptureBuffer> CaptureBuffer::Install(const gst::Element& queue, bool compressed)
{
    g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    std::shared_ptr<CaptureBuffer> buffer(new CaptureBuffer(queue));
    buffer->bytes_ = compressed ? kCompressedBytes : kRawBytes;
    // The probe's reference is weak: the buffer holds the queue, the queue
    // holds its pads and their probes.
    gst::Pad sink(gst_element_get_static_pad(queue.get(), "sink"), gst::Adopt);
    gst_pad_add_probe(sink.get(), GST_PAD_PROBE_TYPE_BUFFER, &CaptureBuffer::OnFrame,
                      new std::weak_ptr<CaptureBuffer>(buffer),
                      [](gpointer d) { delete static_cast<std::weak_ptr<CaptureBuffer>*>(d); });
    return buffer;
}

GstPadProbeReturn CaptureBuffer::OnFrame(GstPad*, GstPadProbeInfo*, gpointer data)
{
    // Only this thread adds to the queue, so a frame let in never finds it
    // fuller than it was here.
    const std::shared_ptr<CaptureBuffer> buffer = static_cast<std::weak_ptr<CaptureBuffer>*>(data)->lock();
    if (!buffer || buffer->Fill() < 1.0)
        return GST_PAD_PROBE_OK;
    ++buffer->dropped_;
    return GST_PAD_PROBE_DROP;
}

double CaptureBuffer::Fill() const
{
    guint64 time = 0;
    guint bytes = 0;
    g_object_get(queue_.get(), "current-level-time", &time, "current-level-bytes", &bytes, nullptr);
    return std::min(1.0, std::max(double(time) / double(kTime), double(bytes) / double(bytes_)));
}

std::uint64_t CaptureBuffer::Held() const
{
    guint buffers = 0;
    g_object_get(queue_.get(), "current-level-buffers", &buffers, nullptr);
    return buffers;
}

std::uint64_t CaptureBuffer::Dropped() const
{
    return dropped_;
}
