// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/EncoderHold.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include <utility>

EncoderHold::EncoderHold(TASFWriter& writer)
{
    gst::Element encoder(gst_bin_get_by_name(GST_BIN(writer.Branch()->Element()), "video-encoder"), gst::Adopt);
    pad_ = gst::Pad(gst_element_get_static_pad(encoder.get(), "sink"), gst::Adopt);
    probe_ = gst_pad_add_probe(pad_.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
                               [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }, nullptr, nullptr);
}

EncoderHold::~EncoderHold()
{
    Release();
}

void EncoderHold::Release()
{
    if (probe_)
        gst_pad_remove_probe(pad_.get(), std::exchange(probe_, 0));
}
