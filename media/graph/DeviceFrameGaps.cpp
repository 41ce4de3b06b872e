// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/DeviceFrameGaps.h"

std::shared_ptr<DeviceFrameGaps> DeviceFrameGaps::Install(GstPad* devicePad)
{
    auto gaps = std::make_shared<DeviceFrameGaps>();
    gst_pad_add_probe(devicePad, GST_PAD_PROBE_TYPE_BUFFER, &DeviceFrameGaps::OnFrame,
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
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_OFFSET_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    const std::uint64_t number = GST_BUFFER_OFFSET(buffer);
    gaps.skipped_ += Gap(gaps.last_, number);
    gaps.last_ = std::int64_t(number);
    return GST_PAD_PROBE_OK;
}
