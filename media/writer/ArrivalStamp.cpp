// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/ArrivalStamp.h"

#include "media/gst/GstPtr.h"
#include "media/gst/RunningTime.h"

namespace {

GstStaticCaps kArrival = GST_STATIC_CAPS("timestamp/x-kestrova-arrival");

// The stamp's caps, made once for the process, as static caps are.
GstCaps* ArrivalCaps()
{
    static GstCaps* const caps = gst_static_caps_get(&kArrival);
    return caps;
}

GstPadProbeReturn Stamp(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    gst::Element device(gst_pad_get_parent_element(pad), gst::Adopt);
    const GstClockTime now = device ? gst::RunningTimeNow(device.get()) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(now))
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    gst_buffer_add_reference_timestamp_meta(buffer, ArrivalCaps(), now, GST_CLOCK_TIME_NONE);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void ArrivalStamp::Install(GstPad* pad)
{
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, Stamp, nullptr, nullptr);
}

GstClockTime ArrivalStamp::Of(GstBuffer* buffer)
{
    const GstReferenceTimestampMeta* meta = gst_buffer_get_reference_timestamp_meta(buffer, ArrivalCaps());
    return meta ? meta->timestamp : GST_CLOCK_TIME_NONE;
}
