// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RecordingPolicy.h"
#include "media/graph/CaptureBuffer.h"
#include "media/graph/DeviceFrameGaps.h"
#include "media/graph/PreviewGate.h"
#include "media/graph/StreamEnd.h"
#include "media/writer/ArrivalStamp.h"

namespace {
gst::Pad StaticPad(GstElement* element, const char* name)
{
    return gst::Pad(gst_element_get_static_pad(element, name), gst::Adopt);
}
}  // namespace

RecordingPolicy::RecordingPolicy() = default;
RecordingPolicy::~RecordingPolicy() = default;

void RecordingPolicy::CompressedFramesQueue(GstPad* devicePad, GstElement* queue)
{
    Device& device = devices_[devicePad];
    device.buffer = CaptureBuffer::Install(gst::Element(queue, gst::AddRef), true);
    device.bufferSink = StaticPad(queue, "sink");
}

void RecordingPolicy::SplitMade(GstPad* devicePad, bool video)
{
    if (video)
        devices_[devicePad].gaps = DeviceFrameGaps::Install(devicePad);
    else
        ArrivalStamp::Install(devicePad);
}

void RecordingPolicy::BranchQueue(const Branch& branch)
{
    pending_.reset();
    const Device& device = devices_[branch.devicePad];
    if (branch.preview)
        g_object_set(branch.queue, "leaky", 2 /* downstream */, "max-size-buffers", kPreviewFrames,
                     "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    else if (branch.video && branch.afterDecoder)
        g_object_set(branch.queue, "max-size-buffers", kDecodedCaptureFrames, "max-size-bytes", 0u,
                     "max-size-time", guint64(0), nullptr);
    else if (branch.video && !device.buffer)
        pending_ = CaptureBuffer::Install(gst::Element(branch.queue, gst::AddRef), false);
}

void RecordingPolicy::BranchLinked(const Branch& branch)
{
    Device& device = devices_[branch.devicePad];
    if (pending_)
        device.buffer = std::exchange(pending_, nullptr);
    if (branch.preview && branch.video)
        device.gate = PreviewGate::Install(StaticPad(branch.queue, "src").get());
    if (!branch.preview && !device.captureEnd) {
        // The stream to the file begins at the capture buffer: before the
        // decoder, or at this branch's queue.
        device.captureEnd = branch.afterDecoder
                                ? StreamEnd::Install(branch.devicePad, device.bufferSink.get())
                                : StreamEnd::Install(branch.splitPad, StaticPad(branch.queue, "sink").get());
    }
    if (device.gate && device.buffer)
        device.gate->Follow(device.buffer);
}

CameraFrameCounts RecordingPolicy::CameraFrames() const
{
    CameraFrameCounts counts;
    for (const auto& [pad, device] : devices_) {
        if (device.gaps)
            counts.skippedByDevice += device.gaps->Skipped();
        if (device.buffer) {
            counts.droppedByBuffer += device.buffer->Dropped();
            counts.buffered += device.buffer->Held();
        }
        if (device.gate)
            counts.previewHeld += device.gate->Held();
    }
    return counts;
}

bool RecordingPolicy::EndCaptureStreams()
{
    bool any = false;
    for (auto& [pad, device] : devices_)
        if (device.captureEnd) {
            device.captureEnd->Begin();
            any = true;
        }
    return any;
}

bool RecordingPolicy::EndCaptureStream(GstPad* devicePad)
{
    const auto it = devices_.find(devicePad);
    if (it == devices_.end() || !it->second.captureEnd)
        return false;
    it->second.captureEnd->Begin();
    return true;
}
