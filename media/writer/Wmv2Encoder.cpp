// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/Wmv2Encoder.h"
#include "media/writer/Wmv2PicturePlan.h"
#include "media/writer/Wmv2RepeatPicture.h"
#include "media/writer/Wmv2Settings.h"

#include "media/gst/GstPtr.h"
#include "media/gst/MappedVideoFrame.h"

#include <gst/video/gstvideoencoder.h>
#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(kx_wmv2enc_debug);
#define GST_CAT_DEFAULT kx_wmv2enc_debug

namespace {

constexpr gint kDefaultBitrate = 500000;
constexpr guint64 kDefaultKeyframeSpacing = 8 * GST_SECOND;
// Time base for a stream whose caps give no frame rate (0/1): the encoder
// then spends its bits as for 30 frames a second.
constexpr int kNominalRate = 30;

struct ContextFree { void operator()(AVCodecContext* c) const { avcodec_free_context(&c); } };
struct FrameFree { void operator()(AVFrame* f) const { av_frame_free(&f); } };
struct PacketFree { void operator()(AVPacket* p) const { av_packet_free(&p); } };
struct StateUnref { void operator()(GstVideoCodecState* s) const { gst_video_codec_state_unref(s); } };
struct CodecFrameUnref { void operator()(GstVideoCodecFrame* f) const { gst_video_codec_frame_unref(f); } };
using Context = std::unique_ptr<AVCodecContext, ContextFree>;
using Picture = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using CodecState = std::unique_ptr<GstVideoCodecState, StateUnref>;
using CodecFrame = std::unique_ptr<GstVideoCodecFrame, CodecFrameUnref>;

// What one element instance keeps between calls (all on the streaming thread,
// except the properties, which are guarded by the object lock).
struct EncoderState {
    gint bitrate = kDefaultBitrate;
    guint64 keyframeSpacing = kDefaultKeyframeSpacing;
    guint pictureInterval = 0;

    CodecState input;
    Context context;
    Picture picture;
    Packet packet;
    bool drained = false;          // the encoder was flushed out and takes no more frames
    // The open encoder's time line: the first frame's time, the length of
    // one of its ticks (the coded pictures' period), and the last tick
    // handed to it.
    GstClockTime origin = GST_CLOCK_TIME_NONE;
    GstClockTime tick = 0;
    int64_t lastPts = -1;
    // Which frames are coded and which repeat the picture before.
    Wmv2PicturePlan plan;
    // A picture that shows the previous one again, every macroblock skipped,
    // for this frame size (empty when this libavcodec's stream header is not
    // the one it is written for: then no picture is repeated).
    std::vector<uint8_t> repeatPicture;
    guint64 coded = 0;
    guint64 repeats = 0;
};

}  // namespace

struct KxWmv2Enc {
    GstVideoEncoder parent;
    EncoderState* state;
};

struct KxWmv2EncClass {
    GstVideoEncoderClass parent_class;
};

G_DEFINE_TYPE(KxWmv2Enc, kx_wmv2_enc, GST_TYPE_VIDEO_ENCODER)

namespace {

enum { PROP_0, PROP_BITRATE, PROP_KEYFRAME_SPACING, PROP_PICTURE_INTERVAL };

GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) I420, width = (int) [ 2, 4096 ], "
                    "height = (int) [ 2, 4096 ], framerate = (fraction) [ 0/1, MAX ]"));

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-wmv, wmvversion = (int) 2"));

KxWmv2Enc* Self(gpointer p)
{
    return reinterpret_cast<KxWmv2Enc*>(p);
}

EncoderState& State(gpointer p)
{
    return *Self(p)->state;
}

std::string AvError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Opens a fresh encoder for the stream `info` describes, with the settings
// its bitrate and size call for (Wmv2Settings.h). Posts an element error and
// returns false if libavcodec refuses.
bool OpenEncoder(GstVideoEncoder* encoder, const GstVideoInfo& info)
{
    EncoderState& s = State(encoder);
    s.context.reset();
    s.drained = false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    Context context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context) {
        GST_ELEMENT_ERROR(encoder, LIBRARY, INIT, ("The WMV2 encoder is not available."), (nullptr));
        return false;
    }
    gint bitrate;
    guint64 keyframeSpacing;
    guint interval;
    GST_OBJECT_LOCK(encoder);
    bitrate = s.bitrate;
    keyframeSpacing = s.keyframeSpacing;
    interval = s.pictureInterval;
    GST_OBJECT_UNLOCK(encoder);

    int rateNum = GST_VIDEO_INFO_FPS_N(&info);
    int rateDen = GST_VIDEO_INFO_FPS_D(&info);
    if (rateNum <= 0 || rateDen <= 0) {
        rateNum = kNominalRate;
        rateDen = 1;
    }
    context->width = GST_VIDEO_INFO_WIDTH(&info);
    context->height = GST_VIDEO_INFO_HEIGHT(&info);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->sample_aspect_ratio = AVRational{GST_VIDEO_INFO_PAR_N(&info), GST_VIDEO_INFO_PAR_D(&info)};
    const int columns = (context->width + 15) / 16, rows = (context->height + 15) / 16;
    // One-pass rate control reckons the frame rate from the time base, and
    // the bits a picture may have from that: the time base is the coded
    // pictures' period, never a fine clock.
    const Wmv2Settings settings = ChooseWmv2Settings(bitrate, context->width, context->height,
                                                     AVRational{rateNum, rateDen}, keyframeSpacing, interval,
                                                     Wmv2RepeatPictureBytes(columns, rows));
    int opened = ApplyWmv2Settings(context.get(), settings);
    if (opened >= 0)
        opened = avcodec_open2(context.get(), codec, nullptr);
    if (opened < 0) {
        const std::string reason = AvError(opened);
        GST_ELEMENT_ERROR(encoder, LIBRARY, SETTINGS, ("The WMV2 encoder refused the video format."),
                          ("%dx%d at %d/%d fps, %d bit/s: %s", context->width, context->height, rateNum,
                           rateDen, bitrate, reason.c_str()));
        return false;
    }
    // One picture buffer for the stream: refilled for every frame, copied by
    // libavcodec only while it still holds the previous frame.
    Picture picture(av_frame_alloc());
    if (picture) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = context->width;
        picture->height = context->height;
    }
    if (!s.packet)
        s.packet.reset(av_packet_alloc());
    if (!picture || !s.packet || av_frame_get_buffer(picture.get(), 0) < 0) {
        GST_ELEMENT_ERROR(encoder, RESOURCE, FAILED, ("Out of memory."), (nullptr));
        return false;
    }
    s.repeatPicture = Wmv2RepeatPicture(context->extradata, context->extradata_size, columns, rows);
    if (s.repeatPicture.empty() && settings.pictureInterval > 1) {
        // This libavcodec writes a stream header the repeated picture is not
        // made for: every frame is coded, over the bitrate.
        GST_WARNING_OBJECT(encoder, "cannot repeat pictures with this libavcodec; coding every frame at %d bit/s",
                           bitrate);
        GST_OBJECT_LOCK(encoder);
        s.pictureInterval = 1;
        GST_OBJECT_UNLOCK(encoder);
        const bool reopened = OpenEncoder(encoder, info);
        GST_OBJECT_LOCK(encoder);
        s.pictureInterval = interval;
        GST_OBJECT_UNLOCK(encoder);
        return reopened;
    }
    s.context = std::move(context);
    s.picture = std::move(picture);
    s.origin = GST_CLOCK_TIME_NONE;
    s.lastPts = -1;
    const GstClockTime period = gst_util_uint64_scale(GST_SECOND, guint64(rateDen), guint64(rateNum));
    s.tick = period * settings.pictureInterval;
    s.plan.Reset({period, keyframeSpacing, settings.pictureInterval, !s.repeatPicture.empty(),
                  settings.budget ? double(bitrate) : 0.0});
    s.coded = 0;
    s.repeats = 0;
    GST_DEBUG_OBJECT(encoder, "opened %dx%d at %d/%d fps, %d bit/s: a picture every %u frames%s, libavcodec at %"
                     G_GINT64_FORMAT " bit/s, buffer %d, peak %" G_GINT64_FORMAT ", key frame every %d pictures, "
                     "repeated picture %zu bytes",
                     s.context->width, s.context->height, rateNum, rateDen, bitrate, settings.pictureInterval,
                     settings.budget ? " or more" : "", settings.bitrate, settings.bufferSize, settings.maxRate, s.context->gop_size,
                     s.repeatPicture.size());
    return true;
}

gboolean SetFormat(GstVideoEncoder* encoder, GstVideoCodecState* state)
{
    EncoderState& s = State(encoder);
    if (!OpenEncoder(encoder, state->info))
        return FALSE;
    s.input.reset(gst_video_codec_state_ref(state));

    gst::Caps caps(gst_caps_new_simple("video/x-wmv", "wmvversion", G_TYPE_INT, 2, nullptr), gst::Adopt);
    if (s.context->extradata_size > 0) {
        gst::Buffer codecData(gst_buffer_new_memdup(s.context->extradata, gsize(s.context->extradata_size)),
                              gst::Adopt);
        gst_caps_set_simple(caps.get(), "codec_data", GST_TYPE_BUFFER, codecData.get(), nullptr);
    }
    CodecState output(gst_video_encoder_set_output_state(encoder, caps.release(), state));

    const gst::TagList tags(gst_tag_list_new(GST_TAG_VIDEO_CODEC, "Windows Media Video 8", GST_TAG_NOMINAL_BITRATE,
                                             guint(s.context->bit_rate), nullptr),
                            gst::Adopt);
    gst_video_encoder_merge_tags(encoder, tags.get(), GST_TAG_MERGE_REPLACE);
    return TRUE;
}

// Whether libavcodec coded the packet's picture at WMV2's coarsest quantiser
// (the quality it chose, a Lagrange factor, little-endian at the start of
// the packet's side data).
bool AtCoarsestQuantiser(const AVPacket* packet)
{
    constexpr int kCoarsestQuality = 31 * FF_QP2LAMBDA - FF_QP2LAMBDA / 2;
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
    return stats && size >= 4 &&
           int(uint32_t(stats[0]) | uint32_t(stats[1]) << 8 | uint32_t(stats[2]) << 16 | uint32_t(stats[3]) << 24) >=
               kCoarsestQuality;
}

// Takes the next packet the encoder has ready into s.packet. EAGAIN or
// AVERROR_EOF when there is none; an element error on the bus for anything
// else.
int ReceivePacket(GstVideoEncoder* encoder)
{
    EncoderState& s = State(encoder);
    const int got = avcodec_receive_packet(s.context.get(), s.packet.get());
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
        return got;
    if (got < 0) {
        const std::string reason = AvError(got);
        GST_ELEMENT_ERROR(encoder, STREAM, ENCODE, ("Could not encode a video frame."), ("%s", reason.c_str()));
        return got;
    }
    GST_LOG_OBJECT(encoder, "packet %d bytes%s", s.packet->size, s.packet->flags & AV_PKT_FLAG_KEY ? ", key" : "");
    ++s.coded;
    return 0;
}

// Hands `data` downstream as the output of the oldest frame still waiting
// (the encoder neither reorders nor delays).
GstFlowReturn FinishOldest(GstVideoEncoder* encoder, const uint8_t* data, size_t size, bool key)
{
    GstVideoCodecFrame* frame = gst_video_encoder_get_oldest_frame(encoder);
    if (!frame) {
        GST_WARNING_OBJECT(encoder, "a packet without a frame, dropped");
        return GST_FLOW_OK;
    }
    frame->output_buffer = gst_video_encoder_allocate_output_buffer(encoder, gsize(size));
    if (frame->output_buffer)
        gst_buffer_fill(frame->output_buffer, 0, data, gsize(size));
    if (key)
        GST_VIDEO_CODEC_FRAME_SET_SYNC_POINT(frame);
    else
        GST_VIDEO_CODEC_FRAME_UNSET_SYNC_POINT(frame);
    return gst_video_encoder_finish_frame(encoder, frame);
}

// Moves every packet the encoder has ready downstream, and tells the plan
// what each took.
GstFlowReturn PushPackets(GstVideoEncoder* encoder)
{
    EncoderState& s = State(encoder);
    for (;;) {
        const int got = ReceivePacket(encoder);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return GST_FLOW_OK;
        if (got < 0)
            return GST_FLOW_ERROR;
        const bool key = s.packet->flags & AV_PKT_FLAG_KEY;
        const unsigned interval = s.plan.Interval();
        s.plan.Spent(guint64(s.packet->size), key ? Wmv2PicturePlan::Picture::Key : Wmv2PicturePlan::Picture::Coded,
                     AtCoarsestQuantiser(s.packet.get()));
        if (s.plan.Interval() != interval)
            GST_DEBUG_OBJECT(encoder, "a picture every %u frames from here (the last cost %d bytes)", s.plan.Interval(),
                             s.packet->size);
        const GstFlowReturn flow = FinishOldest(encoder, s.packet->data, size_t(s.packet->size), key);
        av_packet_unref(s.packet.get());
        if (flow != GST_FLOW_OK)
            return flow;
    }
}

// The frame's time as the encoder counts it: ticks (coded pictures' periods)
// since the first frame, rounded, and always after the previous picture's.
int64_t EncoderPts(EncoderState& s, GstClockTime pts)
{
    int64_t ticks = s.lastPts + 1;
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        if (!GST_CLOCK_TIME_IS_VALID(s.origin))
            s.origin = pts;
        if (pts >= s.origin && s.tick > 0)
            ticks = std::max<int64_t>(ticks, int64_t(gst_util_uint64_scale_round(pts - s.origin, 1, s.tick)));
    }
    s.lastPts = ticks;
    return ticks;
}

// Copies the frame's picture into s.picture.
bool FillPicture(GstVideoEncoder* encoder, GstVideoCodecFrame* frame)
{
    EncoderState& s = State(encoder);
    AVFrame* picture = s.picture.get();
    // libavcodec may still hold the buffer of the previous picture; then
    // this gives s.picture a buffer of its own.
    if (av_frame_make_writable(picture) < 0) {
        GST_ELEMENT_ERROR(encoder, RESOURCE, FAILED, ("Out of memory."), (nullptr));
        return false;
    }
    const gst::MappedVideoFrame in(&s.input->info, frame->input_buffer);
    if (!in.ok()) {
        GST_ELEMENT_ERROR(encoder, STREAM, FORMAT, ("Could not read a video frame."), (nullptr));
        return false;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(in.get()) && i < 4; ++i) {
        planes[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in.get(), i));
        strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(in.get(), i);
    }
    av_image_copy(picture->data, picture->linesize, planes, strides, AV_PIX_FMT_YUV420P, picture->width,
                  picture->height);
    return true;
}

GstFlowReturn SendPicture(GstVideoEncoder* encoder, bool key)
{
    EncoderState& s = State(encoder);
    s.picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    const int sent = avcodec_send_frame(s.context.get(), s.picture.get());
    if (sent < 0) {
        const std::string reason = AvError(sent);
        GST_ELEMENT_ERROR(encoder, STREAM, ENCODE, ("Could not encode a video frame."), ("%s", reason.c_str()));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// Codes the frame, or shows the picture before it again, as the plan says
// (Wmv2PicturePlan.h). libavcodec never sees a repeated picture.
GstFlowReturn HandleFrame(GstVideoEncoder* encoder, GstVideoCodecFrame* rawFrame)
{
    CodecFrame frame(rawFrame);
    EncoderState& s = State(encoder);
    if (!s.input)
        return GST_FLOW_NOT_NEGOTIATED;
    if ((!s.context || s.drained) && !OpenEncoder(encoder, s.input->info))
        return GST_FLOW_NOT_NEGOTIATED;

    // A frame flagged as a gap stands for a device that sent nothing
    // meanwhile (it carries the picture before).
    const bool gap = frame->input_buffer && GST_BUFFER_FLAG_IS_SET(frame->input_buffer, GST_BUFFER_FLAG_GAP);
    const Wmv2PicturePlan::Picture picture =
        s.plan.Next(GST_CLOCK_TIME_IS_VALID(frame->pts) ? frame->pts : Wmv2PicturePlan::kNoTime,
                    GST_VIDEO_CODEC_FRAME_IS_FORCE_KEYFRAME(frame.get()), gap);
    if (picture == Wmv2PicturePlan::Picture::Repeat) {
        ++s.repeats;
        s.plan.Spent(s.repeatPicture.size(), picture);
        frame.reset();
        return FinishOldest(encoder, s.repeatPicture.data(), s.repeatPicture.size(), false);
    }
    if (!FillPicture(encoder, frame.get()))
        return GST_FLOW_ERROR;
    s.picture->pts = EncoderPts(s, frame->pts);
    const GstFlowReturn flow = SendPicture(encoder, picture == Wmv2PicturePlan::Picture::Key);
    if (flow != GST_FLOW_OK)
        return flow;
    // The base class keeps the frame in its list until PushPackets finishes it.
    frame.reset();
    return PushPackets(encoder);
}

GstFlowReturn Finish(GstVideoEncoder* encoder)
{
    EncoderState& s = State(encoder);
    if (!s.context || s.drained)
        return GST_FLOW_OK;
    s.drained = true;  // a drained encoder is opened again for the next frame
    GST_DEBUG_OBJECT(encoder, "%" G_GUINT64_FORMAT " pictures coded, %" G_GUINT64_FORMAT " repeated", s.coded,
                     s.repeats);
    if (avcodec_send_frame(s.context.get(), nullptr) < 0)
        return GST_FLOW_OK;
    return PushPackets(encoder);
}

gboolean Stop(GstVideoEncoder* encoder)
{
    EncoderState& s = State(encoder);
    s.context.reset();
    s.input.reset();
    s.picture.reset();
    s.packet.reset();
    return TRUE;
}

gboolean Flush(GstVideoEncoder* encoder)
{
    // The WMV2 encoder keeps no frames back; the next frame opens a fresh
    // encoder, on a new time line.
    EncoderState& s = State(encoder);
    if (s.context)
        s.drained = true;
    return TRUE;
}

gboolean ProposeAllocation(GstVideoEncoder* encoder, GstQuery* query)
{
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    return GST_VIDEO_ENCODER_CLASS(kx_wmv2_enc_parent_class)->propose_allocation(encoder, query);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    EncoderState& s = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_BITRATE:
        s.bitrate = g_value_get_int(value);
        break;
    case PROP_KEYFRAME_SPACING:
        s.keyframeSpacing = g_value_get_uint64(value);
        break;
    case PROP_PICTURE_INTERVAL:
        s.pictureInterval = g_value_get_uint(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    EncoderState& s = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_BITRATE:
        g_value_set_int(value, s.bitrate);
        break;
    case PROP_KEYFRAME_SPACING:
        g_value_set_uint64(value, s.keyframeSpacing);
        break;
    case PROP_PICTURE_INTERVAL:
        g_value_set_uint(value, s.pictureInterval);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object)
{
    delete Self(object)->state;
    Self(object)->state = nullptr;
    G_OBJECT_CLASS(kx_wmv2_enc_parent_class)->finalize(object);
}

}  // namespace

static void kx_wmv2_enc_class_init(KxWmv2EncClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        objectClass, PROP_BITRATE,
        g_param_spec_int("bitrate", "Bitrate", "Target average bitrate in bit/s", 1, G_MAXINT, kDefaultBitrate, flags));
    g_object_class_install_property(
        objectClass, PROP_KEYFRAME_SPACING,
        g_param_spec_uint64("keyframe-spacing", "Key frame spacing",
                            "Longest time between key frames in ns (0: every 12 frames)", 0, G_MAXUINT64,
                            kDefaultKeyframeSpacing, flags));
    g_object_class_install_property(
        objectClass, PROP_PICTURE_INTERVAL,
        g_param_spec_uint("picture-interval", "Picture interval",
                          "Frame periods between new pictures, odd (0: chosen from the bitrate)", 0, 99, 0, flags));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Kestrova WMV2 encoder", "Codec/Encoder/Video",
                                          "Windows Media Video 8 with libavcodec, rate-controlled",
                                          "Kestrova");

    GstVideoEncoderClass* encoderClass = GST_VIDEO_ENCODER_CLASS(klass);
    encoderClass->stop = Stop;
    encoderClass->set_format = SetFormat;
    encoderClass->handle_frame = HandleFrame;
    encoderClass->finish = Finish;
    encoderClass->flush = Flush;
    encoderClass->propose_allocation = ProposeAllocation;
}

static void kx_wmv2_enc_init(KxWmv2Enc* self)
{
    self->state = new EncoderState;
}

bool Wmv2Encoder::Register()
{
    static const bool registered = [] {
        GST_DEBUG_CATEGORY_INIT(kx_wmv2enc_debug, "kxwmv2enc", 0, "WMV2 encoder over libavcodec");
        if (!avcodec_find_encoder(AV_CODEC_ID_WMV2))
            return false;
        return bool(gst_element_register(nullptr, kFactoryName, GST_RANK_NONE, kx_wmv2_enc_get_type()));
    }();
    return registered;
}
