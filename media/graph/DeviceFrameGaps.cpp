// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/DeviceFrameGaps.h"

std::shared_ptr<DeviceFrameGaps> DeviceFrameGaps::Install(GstPad* devicePad)
{
    auto gaps = std::make_shared<DeviceFrameGaps>();
    gst_pad_add_probe(devicePad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      &DeviceFrameGaps::OnFrame,
                      new std::shared_ptr<DeviceFrameGaps>(gaps),
                      [](gpointer d) { delete static_cast<std::shared_ptr<DeviceFrameGaps>*>(d); });
    return gaps;
}

std::uint64_t DeviceFrameGaps::Gap(std::int64_t last, std::uint64_t number)
{
    // A number at or below the last one: the device started counting anew.
    return last >= 0 && number > std::uint64_t(last) + 1 ? number - std::uint64_t(last) - 1 : 0;
}

GstPadProbeReturn DeviceFrameGaps::OnFrame(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    DeviceFrameGaps& gaps = **static_cast<std::shared_ptr<DeviceFrameGaps>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        // A new stream of the device (it came back): its numbers start anew.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START)
            gaps.last_ = -1;
        return GST_PAD_PROBE_OK;
    }
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_OFFSET_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const std::uint64_t number = GST_BUFFER_OFFSET(buffer);
    gaps.skipped_ += Gap(gaps.last_, number);
    gaps.last_ = std::int64_t(number);
    return GST_PAD_PROBE_OK;
}
