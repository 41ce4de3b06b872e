// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/WmaEncoderDelay.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>

namespace WmaEncoderDelay {
namespace {

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

constexpr int kDefaultBitrate = 64000;

}  // namespace

GstClockTime ForCaps(const GstCaps* caps)
{
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int version = 0, rate = 0, channels = 0, bitrate = 0;
    if (!s || !gst_structure_has_name(s, "audio/x-wma") || !gst_structure_get_int(s, "wmaversion", &version) ||
        version != 2 || !gst_structure_get_int(s, "rate", &rate) || !gst_structure_get_int(s, "channels", &channels) ||
        rate <= 0 || channels <= 0)
        return 0;
    if (!gst_structure_get_int(s, "bitrate", &bitrate) || bitrate <= 0)
        bitrate = kDefaultBitrate;

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    std::unique_ptr<AVCodecContext, ContextFree> context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context)
        return 0;
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->bit_rate = bitrate;
    if (avcodec_open2(context.get(), codec, nullptr) < 0 || context->initial_padding <= 0)
        return 0;
    return gst_util_uint64_scale_round(guint64(context->initial_padding), GST_SECOND, guint64(rate));
}

}  // namespace WmaEncoderDelay
