// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/MicSrc.h"

#include "media/gst/GstPtr.h"
#include "testdevices/BufferMap.h"
#include "testdevices/DeviceCaps.h"
#include "testdevices/LivePacer.h"
#include "testdevices/ThreadCpuTime.h"
#include "testdevices/ToneSignal.h"

#include <gst/audio/audio.h>
#include <gst/base/gstpushsrc.h>

#include <algorithm>
#include <atomic>
#include <mutex>

static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "S16LE samples are written in host order");

namespace {

// Like an audio source of GStreamer's (GstAudioBaseSrc): each buffer holds
// latency-time microseconds of sound, 10 ms unless asked otherwise.
constexpr guint64 kDefaultLatencyUs = 10000;

enum class SampleFormat { None, S16, U8, S24, F32 };

// Properties are guarded by propsLock; the rest belongs to the streaming
// thread (set_caps, create); start/stop run while it is stopped.
struct MicState {
    std::mutex propsLock;
    bool live = true;
    bool mute = false;
    guint64 latencyUs = kDefaultLatencyUs;  // taken at the next caps

    SampleFormat format = SampleFormat::None;
    int rate = 0;
    int channels = 0;
    int bytesPerFrame = 0;
    LivePacer pacer;
    guint64 bufferLatencyUs = kDefaultLatencyUs;  // of the buffers since the caps
    std::atomic<GstClockTime> bufferDuration{GST_CLOCK_TIME_NONE};  // read by queries
    // Processor time spent making the sound: a real microphone's own work.
    std::atomic<guint64> paintingNs{0};
};

// First sample of buffer k of `latencyUs` microseconds each, rounded down.
std::uint64_t FirstSample(std::uint64_t buffer, int rate, guint64 latencyUs)
{
    return gst_util_uint64_scale(buffer, static_cast<guint64>(rate) * latencyUs, 1000000);
}

}  // namespace

struct KxMicSrc {
    GstPushSrc parent;
    MicState* state;  // owned: made in instance init, deleted in finalize
};

struct KxMicSrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(KxMicSrc, kx_mic_src, GST_TYPE_PUSH_SRC)

namespace {

enum { PROP_0, PROP_IS_LIVE, PROP_PAINTING_TIME, PROP_LATENCY_TIME, PROP_MUTE };

MicState& State(gpointer self)
{
    return *reinterpret_cast<KxMicSrc*>(self)->state;
}

bool IsLive(gpointer self)
{
    MicState& st = State(self);
    std::lock_guard<std::mutex> lock(st.propsLock);
    return st.live;
}

bool IsMuted(gpointer self)
{
    MicState& st = State(self);
    std::lock_guard<std::mutex> lock(st.propsLock);
    return st.mute;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    if (id == PROP_LATENCY_TIME || id == PROP_MUTE) {
        MicState& st = State(object);
        std::lock_guard<std::mutex> lock(st.propsLock);
        if (id == PROP_MUTE)
            st.mute = g_value_get_boolean(value);
        else
            st.latencyUs = static_cast<guint64>(g_value_get_int64(value));
        return;
    }
    if (id != PROP_IS_LIVE) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    const bool live = g_value_get_boolean(value);
    {
        MicState& st = State(object);
        std::lock_guard<std::mutex> lock(st.propsLock);
        st.live = live;
    }
    gst_base_src_set_live(GST_BASE_SRC(object), live);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    if (id == PROP_PAINTING_TIME) {
        g_value_set_uint64(value, State(object).paintingNs);
    } else if (id == PROP_LATENCY_TIME) {
        MicState& st = State(object);
        std::lock_guard<std::mutex> lock(st.propsLock);
        g_value_set_int64(value, static_cast<gint64>(st.latencyUs));
    }
    else if (id == PROP_IS_LIVE) {
        g_value_set_boolean(value, IsLive(object));
    } else if (id == PROP_MUTE) {
        g_value_set_boolean(value, IsMuted(object));
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object)
{
    delete reinterpret_cast<KxMicSrc*>(object)->state;
    G_OBJECT_CLASS(kx_mic_src_parent_class)->finalize(object);
}

gboolean Start(GstBaseSrc* base)
{
    State(base).pacer.Reset();
    return TRUE;
}

gboolean Stop(GstBaseSrc* base)
{
    MicState& st = State(base);
    st.format = SampleFormat::None;
    st.bufferDuration = GST_CLOCK_TIME_NONE;
    return TRUE;
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps)
{
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps))
        return FALSE;
    SampleFormat format = SampleFormat::None;
    switch (GST_AUDIO_INFO_FORMAT(&info)) {
    case GST_AUDIO_FORMAT_S16LE: format = SampleFormat::S16; break;
    case GST_AUDIO_FORMAT_U8: format = SampleFormat::U8; break;
    case GST_AUDIO_FORMAT_S24LE: format = SampleFormat::S24; break;
    case GST_AUDIO_FORMAT_F32LE: format = SampleFormat::F32; break;
    default: return FALSE;
    }

    MicState& st = State(base);
    const int rate = GST_AUDIO_INFO_RATE(&info);
    st.format = format;
    st.rate = rate;
    st.channels = GST_AUDIO_INFO_CHANNELS(&info);
    st.bytesPerFrame = GST_AUDIO_INFO_BPF(&info);
    guint64 latencyUs = kDefaultLatencyUs;
    {
        std::lock_guard<std::mutex> lock(st.propsLock);
        latencyUs = st.latencyUs;
    }
    st.bufferLatencyUs = latencyUs;
    st.pacer.SetTimeline([rate, latencyUs](std::uint64_t buffer) {
        return tone::SampleTime(0, rate, FirstSample(buffer, rate, latencyUs));
    });
    st.bufferDuration = latencyUs * GST_USECOND;
    gst_element_post_message(GST_ELEMENT(base), gst_message_new_latency(GST_OBJECT(base)));
    return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && IsLive(base))
        return LivePacer::AnswerLatency(query, State(base).bufferDuration);
    return GST_BASE_SRC_CLASS(kx_mic_src_parent_class)->query(base, query);
}

gboolean Unlock(GstBaseSrc* base)
{
    State(base).pacer.Unlock();
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base)
{
    State(base).pacer.UnlockStop();
    return TRUE;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** buf)
{
    GstElement* element = GST_ELEMENT(push);
    MicState& st = State(push);
    if (st.format == SampleFormat::None)
        return GST_FLOW_NOT_NEGOTIATED;
    const bool live = IsLive(push);

    const LivePacer::Slot slot = st.pacer.Plan(element, live);
    const std::uint64_t first = FirstSample(slot.unit, st.rate, st.bufferLatencyUs);
    const std::uint64_t end = FirstSample(slot.unit + 1, st.rate, st.bufferLatencyUs);
    const int frames = static_cast<int>(end - first);
    const GstClockTime origin = slot.pts - slot.elapsed;

    gst::Buffer buffer(
        gst_buffer_new_allocate(nullptr, static_cast<gsize>(frames) * static_cast<gsize>(st.bytesPerFrame), nullptr),
        gst::Adopt);
    {
        const guint64 paintStart = ThreadCpuNs();
        BufferMap map(buffer.get(), GST_MAP_WRITE);
        if (!map.ok())
            return GST_FLOW_ERROR;
        if (IsMuted(push))
            std::fill_n(map.data(), map.size(), st.format == SampleFormat::U8 ? 128 : 0);
        else if (st.format == SampleFormat::S16)
            tone::FillS16(reinterpret_cast<std::int16_t*>(map.data()), st.channels, st.rate, origin, first, frames);
        else if (st.format == SampleFormat::S24)
            tone::FillS24(map.data(), st.channels, st.rate, origin, first, frames);
        else if (st.format == SampleFormat::F32)
            tone::FillF32(reinterpret_cast<float*>(map.data()), st.channels, st.rate, origin, first, frames);
        else
            tone::FillU8(map.data(), st.channels, st.rate, origin, first, frames);
        st.paintingNs += ThreadCpuNs() - paintStart;
    }

    const GstFlowReturn ret = st.pacer.WaitReady(element, slot, live);
    if (ret != GST_FLOW_OK)
        return ret;
    st.pacer.Commit(slot);

    GstBuffer* b = buffer.get();
    GST_BUFFER_PTS(b) = slot.pts;
    GST_BUFFER_DURATION(b) = slot.duration;
    GST_BUFFER_OFFSET(b) = first;
    GST_BUFFER_OFFSET_END(b) = end;
    if (slot.discont)
        GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
    *buf = buffer.release();
    return GST_FLOW_OK;
}

}  // namespace

static void kx_mic_src_class_init(KxMicSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);

    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;
    g_object_class_install_property(
        object, PROP_IS_LIVE,
        g_param_spec_boolean("is-live", "Is live", "Pace buffers on the pipeline clock like a real microphone",
                             TRUE, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_LATENCY_TIME,
        g_param_spec_int64("latency-time", "Latency time", "The length of each buffer, in microseconds", 1000,
                           1000000, gint64(kDefaultLatencyUs), GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_MUTE,
        g_param_spec_boolean("mute", "Mute", "Send digital silence, as a muted input does", FALSE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_PAINTING_TIME,
        g_param_spec_uint64("painting-time", "Painting time",
                            "Processor time (ns) spent making the sound, which a real microphone does in hardware", 0,
                            G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element, "Kestrova test microphone", "Source/Audio",
                                          "A synthetic live microphone with a 1 kHz sync tone",
                                          "Kestrova developers");
    gst::Caps caps = devicecaps::Microphone();
    gst::Object<GstPadTemplate> templ(gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps.get()),
                                      gst::Adopt);
    gst_element_class_add_pad_template(element, templ.get());

    base->start = Start;
    base->stop = Stop;
    base->set_caps = SetCaps;
    base->query = Query;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    GST_PUSH_SRC_CLASS(klass)->create = Create;
}

static void kx_mic_src_init(KxMicSrc* self)
{
    self->state = new MicState();
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
