// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SoundBlocks.h"
#include "media/gst/GstPtr.h"
#include <gst/app/gstappsrc.h>
#include <cmath>
#include <cstring>

std::vector<float> SineBlock(int channels, int rate, std::size_t frames, double amplitude)
{
    std::vector<float> samples(frames * std::size_t(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * std::size_t(channels) + std::size_t(c)] =
                float(amplitude * std::sin(2 * M_PI * 1000.0 * double(f) / rate));
    return samples;
}

std::shared_ptr<SoundLevelMeter> MeasuredSound(const std::vector<std::vector<float>>& blocks, int channels, int rate)
{
    gst::Element pipeline(gst_pipeline_new(nullptr), gst::Adopt);
    gst::Element source = gst::Make("appsrc");
    gst::Element sink = gst::Make("fakesink");
    if (!pipeline || !source || !sink)
        return nullptr;
    gst::Caps caps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "layout", G_TYPE_STRING,
                                       "interleaved", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels,
                                       nullptr),
                   gst::Adopt);
    g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, nullptr);
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), sink.get(), nullptr);
    gst_element_link(source.get(), sink.get());
    gst::Pad pad(gst_element_get_static_pad(source.get(), "src"), gst::Adopt);
    std::shared_ptr<SoundLevelMeter> meter = SoundLevelMeter::Install(pad.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    GstClockTime at = 0;
    for (const std::vector<float>& block : blocks) {
        const gsize bytes = block.size() * sizeof(float);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, block.data(), bytes);
        const std::size_t frames = block.size() / std::size_t(channels);
        GST_BUFFER_PTS(buffer) = at;
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(frames, GST_SECOND, guint64(rate));
        at += GST_BUFFER_DURATION(buffer);
        gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message done(gst_bus_timed_pop_filtered(bus.get(), 60 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                      gst::Adopt);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS ? meter : nullptr;
}
