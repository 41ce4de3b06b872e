// SPDX-License-Identifier: GPL-3.0-or-later
// kestrova-publish-node: publishes one synthetic device as a PipeWire node, the
// way a camera or a microphone driver shows up on a desktop, so that tests can
// run the program against GStreamer's real pipewire and pulse providers.
//
//   kestrova-publish-node camera|microphone NODE_NAME DESCRIPTION CAPS [STALL_MS]
//   kestrova-publish-node list
//
// CAPS are fixed raw caps: video/x-raw in a frame size and rate the test
// camera offers, as YUY2, UYVY, I420, NV12, RGB, BGR, RGBx, BGRx, RGBA, BGRA or
// GRAY8; audio/x-raw as F32LE, S16LE, S24LE, S32LE or U8, up to eight channels
// (mono, stereo, or with a channel-mask: 0x3f is 5.1), any rate. The node gets media.class Video/Source or Audio/Source, node.name
// NODE_NAME and node.description DESCRIPTION. Its frames come from
// kestrovacamsrc (through videoconvert), its samples from kestrovamicsrc
// (through audioconvert and audioresample), found through GST_PLUGIN_PATH.
//
// "list" prints what GStreamer's device monitor lists (Video/Source and
// Audio/Source), one device a line: the factory of the element it creates, its
// node.name, 1 or 0 for whether it has caps yet, and its display name,
// separated by tabs. The session fixture waits with it in a process of its
// own, because probing GStreamer's pipewire provider (0.3.65) again while the
// same process has a pipewiresrc open hangs, and a node that changes while a
// probe ends can crash the probing process.
//
// The node is a pw_stream of our own rather than pipewiresink mode=provide:
// in PipeWire 0.3.65 that sink offers its buffers too late (a consumer that
// links gets empty buffers and the publisher crashes copying into them), and
// once a consumer goes away it waits for a buffer that never comes, so a second
// consumer gets nothing.
//
// Each node drives its own graph, as a sound card's and a camera's nodes do.
// The microphone node runs one cycle per 1024 frames of sound timed on the
// monotonic clock the capture runs on, handing out what was captured (silence
// while it has nothing). The camera node runs a cycle every 20 ms while it
// has frames and hands out one frame a cycle, in capture order. Both publishers' pipelines start their running time on a
// whole second of that clock, so the camera's white square and the
// microphone's beep mark the same moments. The node lives until SIGTERM or SIGINT; the exit code is 0 then,
// 1 when the node or the capture pipeline could not run, 2 for bad arguments.
//
// SIGUSR1 mutes a microphone (its kestrovamicsrc sends digital silence from
// then on), SIGUSR2 lets its sound through again.
//
// STALL_MS makes a device that accepts a consumer and then sends nothing: the
// publisher stops itself (SIGSTOP) as soon as its stream is linked, before
// its first buffer, and a child of its own lets it go on (SIGCONT) after
// STALL_MS; a negative STALL_MS never does (a camera that never starts).

#include "media/gst/GstPtr.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>
#include <glib-unix.h>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/audio/raw-utils.h>
#include <spa/param/buffers.h>
#include <spa/param/param.h>
#include <spa/param/video/raw-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <deque>
#include <string>
#include <vector>

namespace {

enum class Kind { Camera, Microphone };

struct VideoFormatName {
    GstVideoFormat gst;
    spa_video_format spa;
};
constexpr VideoFormatName kVideoFormats[] = {
    {GST_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_YUY2}, {GST_VIDEO_FORMAT_UYVY, SPA_VIDEO_FORMAT_UYVY},
    {GST_VIDEO_FORMAT_I420, SPA_VIDEO_FORMAT_I420}, {GST_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_NV12},
    {GST_VIDEO_FORMAT_RGB, SPA_VIDEO_FORMAT_RGB},   {GST_VIDEO_FORMAT_BGR, SPA_VIDEO_FORMAT_BGR},
    {GST_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBx}, {GST_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx},
    {GST_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_RGBA}, {GST_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA},
    {GST_VIDEO_FORMAT_GRAY8, SPA_VIDEO_FORMAT_GRAY8},
};

struct AudioFormatName {
    GstAudioFormat gst;
    spa_audio_format spa;
};
constexpr AudioFormatName kAudioFormats[] = {
    {GST_AUDIO_FORMAT_F32LE, SPA_AUDIO_FORMAT_F32_LE},
    {GST_AUDIO_FORMAT_S16LE, SPA_AUDIO_FORMAT_S16_LE},
    {GST_AUDIO_FORMAT_S24LE, SPA_AUDIO_FORMAT_S24_LE},
    {GST_AUDIO_FORMAT_S32LE, SPA_AUDIO_FORMAT_S32_LE},
    {GST_AUDIO_FORMAT_U8, SPA_AUDIO_FORMAT_U8},
};

// Channel positions, GStreamer's and PipeWire's.
struct ChannelName {
    GstAudioChannelPosition gst;
    spa_audio_channel spa;
};
constexpr ChannelName kChannels[] = {
    {GST_AUDIO_CHANNEL_POSITION_MONO, SPA_AUDIO_CHANNEL_MONO},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT, SPA_AUDIO_CHANNEL_FL},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, SPA_AUDIO_CHANNEL_FR},
    {GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER, SPA_AUDIO_CHANNEL_FC},
    {GST_AUDIO_CHANNEL_POSITION_LFE1, SPA_AUDIO_CHANNEL_LFE},
    {GST_AUDIO_CHANNEL_POSITION_REAR_LEFT, SPA_AUDIO_CHANNEL_RL},
    {GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT, SPA_AUDIO_CHANNEL_RR},
    {GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT, SPA_AUDIO_CHANNEL_SL},
    {GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT, SPA_AUDIO_CHANNEL_SR},
};

// The camera holds at most this many frames the graph has not taken yet.
constexpr size_t kMaxQueuedFrames = 4;
// The largest graph cycle PipeWire asks a node for (clock.quantum-limit).
constexpr uint32_t kMaxCycleFrames = 8192;
// The microphone drives its graph, as a sound card's node does, one cycle
// per this many captured frames.
constexpr uint32_t kMicrophoneCycleFrames = 1024;
// The microphone keeps at most two cycles of captured sound for the graph, as
// a sound card's buffer holds a period or two; what is older is dropped, so
// a consumer that starts late hears the present, not a backlog.
constexpr uint32_t kMaxBacklogFrames = 2 * kMicrophoneCycleFrames;

uint64_t MonotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * SPA_NSEC_PER_SEC + static_cast<uint64_t>(now.tv_nsec);
}

struct Publisher {
    Kind kind = Kind::Camera;
    GMainLoop* mainLoop = nullptr;
    int exitCode = 0;

    // The format, as GStreamer and as PipeWire see it.
    GstVideoInfo video {};
    GstAudioInfo audio {};
    std::vector<uint8_t> enumFormat;  // SPA_PARAM_EnumFormat pod

    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener {};
    pw_stream* stream = nullptr;
    spa_hook streamListener {};
    bool streaming = false;
    bool stall = false;    // stop when the stream is first linked
    int stallMs = -1;      // then go on after this long; negative: never
    // The microphone's cycles: a timer of the thread loop, at the pace of
    // the sound, and when the next cycle is due (monotonic ns).
    spa_source* cycleTimer = nullptr;
    uint64_t nextCycleNs = 0;
    uint64_t cycleStartedNs = 0;  // the camera's cycle under way, 0: none
    uint32_t cycleFrames = 0;

    // Guarded by the thread loop's lock: the frames not yet handed to the
    // graph, oldest first (camera), the captured samples not yet handed out
    // (microphone).
    struct Frame {
        std::vector<uint8_t> bytes;
        uint64_t pts = 0;
        uint64_t number = 0;  // the camera's own count of the frames it captured
    };
    std::deque<Frame> frames;
    uint64_t seq = 0;
    std::deque<uint8_t> samples;

    gst::Pipeline pipeline;
    gst::Element source;  // kestrovacamsrc / kestrovamicsrc

    void Fail(const char* what, const char* detail)
    {
        std::fprintf(stderr, "kestrova-publish-node: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
        exitCode = 1;
        g_main_loop_quit(mainLoop);
    }
};

// --- PipeWire side ----------------------------------------------------------

void OnCoreError(void* data, uint32_t id, int /*seq*/, int res, const char* message)
{
    auto* p = static_cast<Publisher*>(data);
    if (id == PW_ID_CORE && res == -EPIPE)
        p->Fail("lost the PipeWire daemon", message);
}

const pw_core_events kCoreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = OnCoreError;
    return events;
}();

// Arms the microphone's cycle timer for an absolute monotonic time.
void ArmTimer(Publisher* p, uint64_t atNs)
{
    timespec value {};
    value.tv_sec = static_cast<time_t>(atNs / SPA_NSEC_PER_SEC);
    value.tv_nsec = static_cast<long>(atNs % SPA_NSEC_PER_SEC);
    pw_loop_update_timer(pw_thread_loop_get_loop(p->loop), p->cycleTimer, &value, nullptr, true);
}

// The camera's graph runs a cycle this often while frames wait, as the
// camera node used to follow a sound card's cycles (1024 frames at 48 kHz):
// more often than frames come, so that one frame a cycle keeps up.
constexpr uint64_t kCameraCycleNs = 20 * SPA_NSEC_PER_MSEC;
// A cycle that has not finished after this long is given up.
constexpr uint64_t kCycleGiveUpNs = 100 * SPA_NSEC_PER_MSEC;

// A cycle of the node's graph, as its driver. The microphone runs one per
// cycle's worth of sound, on the monotonic clock the capture runs on, as a
// sound card's node does. The camera runs one every kCameraCycleNs while it
// has frames to hand out, never while the last one still runs (a frame
// handed out then would take the place of the one before it). After a stall
// (the process was stopped) both start again from now, as a driver does
// after an overrun, rather than running the missed cycles at once.
void OnCycleTimer(void* data, uint64_t /*expirations*/)
{
    auto* p = static_cast<Publisher*>(data);
    if (!p->streaming || !pw_stream_is_driving(p->stream))
        return;
    const uint64_t now = MonotonicNs();
    uint64_t cycle = kCameraCycleNs;
    if (p->kind == Kind::Camera) {
        if (p->cycleStartedNs && now - p->cycleStartedNs > kCycleGiveUpNs)
            p->cycleStartedNs = 0;
        if (!p->frames.empty() && !p->cycleStartedNs) {
            p->cycleStartedNs = now;
            pw_stream_trigger_process(p->stream);
        }
    } else {
        pw_stream_trigger_process(p->stream);
        const uint32_t frames = p->cycleFrames ? p->cycleFrames : kMicrophoneCycleFrames;
        cycle = uint64_t(frames) * SPA_NSEC_PER_SEC / uint64_t(GST_AUDIO_INFO_RATE(&p->audio));
    }
    p->nextCycleNs += cycle;
    if (p->nextCycleNs + 2 * cycle < now)
        p->nextCycleNs = now + cycle;
    ArmTimer(p, p->nextCycleNs);
}

// The camera's cycle has run through the graph.
void OnTriggerDone(void* data)
{
    static_cast<Publisher*>(data)->cycleStartedNs = 0;
}

// The producer stops as a device that hangs does; a child of its own lets it
// go on later, if ever.
void Stall(Publisher* p)
{
    p->stall = false;
    std::fprintf(stderr, "kestrova-publish-node: stalling when linked\n");
    if (p->stallMs >= 0 && fork() == 0) {
        const pid_t parent = getppid();
        timespec wait {p->stallMs / 1000, long(p->stallMs % 1000) * 1000000L};
        nanosleep(&wait, nullptr);
        kill(parent, SIGCONT);
        _exit(0);
    }
    raise(SIGSTOP);
}

void OnStateChanged(void* data, pw_stream_state /*old*/, pw_stream_state state, const char* error)
{
    auto* p = static_cast<Publisher*>(data);
    const bool started = !p->streaming && state == PW_STREAM_STATE_STREAMING;
    p->streaming = state == PW_STREAM_STATE_STREAMING;
    if (started && p->stall)
        Stall(p);
    if (started) {
        p->nextCycleNs = MonotonicNs();
        p->cycleStartedNs = 0;
        ArmTimer(p, p->nextCycleNs);
    }
    if (state == PW_STREAM_STATE_ERROR)
        p->Fail("stream error", error);
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* p = static_cast<Publisher*>(data);
    if (param == nullptr || id != SPA_PARAM_Format)
        return;

    int size = 0;
    int stride = 0;
    int buffers = 0;
    if (p->kind == Kind::Camera) {
        size = static_cast<int>(GST_VIDEO_INFO_SIZE(&p->video));
        stride = GST_VIDEO_INFO_PLANE_STRIDE(&p->video, 0);
        buffers = 4;
    } else {
        stride = GST_AUDIO_INFO_BPF(&p->audio);
        size = stride * static_cast<int>(kMaxCycleFrames);
        buffers = 8;
    }

    uint8_t storage[1024];
    spa_pod_builder b {};
    spa_pod_builder_init(&b, storage, sizeof(storage));
    const spa_pod* params[2];
    spa_pod_frame f {};
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_add(&b,
                        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(buffers, 2, 16),
                        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                        SPA_PARAM_BUFFERS_size, SPA_POD_Int(size),
                        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
                        SPA_PARAM_BUFFERS_dataType,
                        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)), 0);
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
    spa_pod_builder_push_object(&b, &f, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta);
    spa_pod_builder_add(&b,
                        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                        SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header))), 0);
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &f));
    pw_stream_update_params(p->stream, params, 2);
}

// One frame a cycle, oldest first: a cycle without a new frame passes
// without one, and a buffer the consumer still holds delays the frame to the
// next cycle, never loses it.
void FillCameraBuffer(Publisher* p)
{
    if (p->frames.empty())
        return;
    pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
    if (!b)
        return;
    const Publisher::Frame& frame = p->frames.front();
    spa_buffer* buf = b->buffer;
    spa_data& d = buf->datas[0];
    if (d.data && d.maxsize >= frame.bytes.size()) {
        std::memcpy(d.data, frame.bytes.data(), frame.bytes.size());
        d.chunk->offset = 0;
        d.chunk->size = static_cast<uint32_t>(frame.bytes.size());
        d.chunk->stride = GST_VIDEO_INFO_PLANE_STRIDE(&p->video, 0);
    } else {
        d.chunk->size = 0;
    }
    if (auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)))) {
        h->pts = static_cast<int64_t>(frame.pts);
        h->flags = 0;
        // Numbered as a capture driver numbers its frames: by the camera's
        // count, so that a frame it could not hand out leaves a gap.
        h->seq = frame.number;
        h->dts_offset = 0;
    }
    p->frames.pop_front();
    pw_stream_queue_buffer(p->stream, b);
}

void FillMicrophoneBuffer(Publisher* p)
{
    pw_buffer* b = pw_stream_dequeue_buffer(p->stream);
    if (!b)
        return;
    spa_data& d = b->buffer->datas[0];
    const uint32_t stride = static_cast<uint32_t>(GST_AUDIO_INFO_BPF(&p->audio));
    uint32_t frames = d.data ? d.maxsize / stride : 0;
    // What the graph asks for; as its driver, one cycle's worth.
    frames = std::min(frames, b->requested ? static_cast<uint32_t>(b->requested) : kMicrophoneCycleFrames);
    p->cycleFrames = frames;
    const size_t bytes = static_cast<size_t>(frames) * stride;
    auto* out = static_cast<uint8_t*>(d.data);
    const size_t have = std::min(bytes, p->samples.size());
    std::copy_n(p->samples.begin(), have, out);
    p->samples.erase(p->samples.begin(), p->samples.begin() + static_cast<std::ptrdiff_t>(have));
    if (have < bytes)
        std::memset(out + have, GST_AUDIO_INFO_FORMAT(&p->audio) == GST_AUDIO_FORMAT_U8 ? 0x80 : 0, bytes - have);
    d.chunk->offset = 0;
    d.chunk->size = static_cast<uint32_t>(bytes);
    d.chunk->stride = static_cast<int32_t>(stride);
    pw_stream_queue_buffer(p->stream, b);
}

void OnProcess(void* data)
{
    auto* p = static_cast<Publisher*>(data);
    if (p->kind == Kind::Camera)
        FillCameraBuffer(p);
    else
        FillMicrophoneBuffer(p);
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = OnStateChanged;
    events.param_changed = OnParamChanged;
    events.process = OnProcess;
    events.trigger_done = OnTriggerDone;
    return events;
}();

// The format pod of the caps; false (with a message) for caps we don't publish.
bool BuildEnumFormat(Publisher& p, GstCaps* caps)
{
    uint8_t storage[1024];
    spa_pod_builder b {};
    spa_pod_builder_init(&b, storage, sizeof(storage));
    spa_pod* pod = nullptr;
    if (p.kind == Kind::Camera) {
        if (!gst_video_info_from_caps(&p.video, caps))
            return false;
        spa_video_info_raw info {};
        const auto* it = std::find_if(std::begin(kVideoFormats), std::end(kVideoFormats),
                                      [&](const VideoFormatName& f) { return f.gst == GST_VIDEO_INFO_FORMAT(&p.video); });
        if (it == std::end(kVideoFormats))
            return false;
        info.format = it->spa;
        info.size.width = static_cast<uint32_t>(GST_VIDEO_INFO_WIDTH(&p.video));
        info.size.height = static_cast<uint32_t>(GST_VIDEO_INFO_HEIGHT(&p.video));
        info.framerate.num = static_cast<uint32_t>(GST_VIDEO_INFO_FPS_N(&p.video));
        info.framerate.denom = static_cast<uint32_t>(GST_VIDEO_INFO_FPS_D(&p.video));
        pod = spa_format_video_raw_build(&b, SPA_PARAM_EnumFormat, &info);
    } else {
        if (!gst_audio_info_from_caps(&p.audio, caps) || GST_AUDIO_INFO_CHANNELS(&p.audio) > 8
            || GST_AUDIO_INFO_LAYOUT(&p.audio) != GST_AUDIO_LAYOUT_INTERLEAVED)
            return false;
        spa_audio_info_raw info {};
        const auto* it = std::find_if(std::begin(kAudioFormats), std::end(kAudioFormats),
                                      [&](const AudioFormatName& f) { return f.gst == GST_AUDIO_INFO_FORMAT(&p.audio); });
        if (it == std::end(kAudioFormats))
            return false;
        info.format = it->spa;
        info.rate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&p.audio));
        info.channels = static_cast<uint32_t>(GST_AUDIO_INFO_CHANNELS(&p.audio));
        for (uint32_t c = 0; c < info.channels; ++c) {
            const GstAudioChannelPosition position = GST_AUDIO_INFO_POSITION(&p.audio, c);
            const auto* name = std::find_if(std::begin(kChannels), std::end(kChannels),
                                            [&](const ChannelName& n) { return n.gst == position; });
            if (name == std::end(kChannels))
                return false;
            info.position[c] = name->spa;
        }
        pod = spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info);
    }
    if (!pod)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pod);
    p.enumFormat.assign(bytes, bytes + SPA_POD_SIZE(pod));
    return true;
}

bool StartNode(Publisher& p, const char* nodeName, const char* description)
{
    p.loop = pw_thread_loop_new("kx-publish", nullptr);
    if (!p.loop)
        return false;
    p.context = pw_context_new(pw_thread_loop_get_loop(p.loop), nullptr, 0);
    if (!p.context || pw_thread_loop_start(p.loop) < 0)
        return false;

    pw_thread_loop_lock(p.loop);
    p.core = pw_context_connect(p.context, nullptr, 0);
    if (!p.core) {
        pw_thread_loop_unlock(p.loop);
        std::fprintf(stderr, "kestrova-publish-node: no PipeWire daemon: %s\n", std::strerror(errno));
        return false;
    }
    pw_core_add_listener(p.core, &p.coreListener, &kCoreEvents, &p);

    const bool camera = p.kind == Kind::Camera;
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, camera ? "Video" : "Audio",
        PW_KEY_MEDIA_CATEGORY, "Capture",
        PW_KEY_MEDIA_CLASS, camera ? "Video/Source" : "Audio/Source",
        PW_KEY_NODE_NAME, nodeName,
        PW_KEY_NODE_DESCRIPTION, description,
        nullptr);
    if (camera)
        pw_properties_set(props, PW_KEY_MEDIA_ROLE, "Camera");
    // The object path a desktop's own nodes carry ("alsa:..." for a sound
    // card, "v4l2:..." for a camera); GStreamer's PipeWire provider hides the
    // PulseAudio (and V4L2) provider once it sees such nodes, as it does on a
    // real desktop.
    pw_properties_setf(props, PW_KEY_OBJECT_PATH, camera ? "v4l2:/dev/kestrova-%s" : "alsa:kestrova:%s", nodeName);
    p.stream = pw_stream_new(p.core, nodeName, props);
    if (!p.stream) {
        pw_thread_loop_unlock(p.loop);
        return false;
    }
    pw_stream_add_listener(p.stream, &p.streamListener, &kStreamEvents, &p);

    const spa_pod* params[1] = {reinterpret_cast<const spa_pod*>(p.enumFormat.data())};
    // Each node drives its own graph, as a sound card's and a camera's
    // nodes do: one that followed the other's driver would stop with it.
    // The camera hands out one frame a cycle, never two in one, as a
    // consumer takes them.
    p.cycleTimer = pw_loop_add_timer(pw_thread_loop_get_loop(p.loop), OnCycleTimer, &p);
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DRIVER);
    const int res = pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
    pw_thread_loop_unlock(p.loop);
    if (res < 0) {
        std::fprintf(stderr, "kestrova-publish-node: cannot connect the stream: %s\n", std::strerror(-res));
        return false;
    }
    return true;
}

void StopNode(Publisher& p)
{
    if (p.loop)
        pw_thread_loop_lock(p.loop);
    if (p.cycleTimer)
        pw_loop_destroy_source(pw_thread_loop_get_loop(p.loop), p.cycleTimer);
    if (p.stream)
        pw_stream_destroy(p.stream);
    if (p.core)
        pw_core_disconnect(p.core);
    if (p.loop) {
        pw_thread_loop_unlock(p.loop);
        pw_thread_loop_stop(p.loop);
    }
    if (p.context)
        pw_context_destroy(p.context);
    if (p.loop)
        pw_thread_loop_destroy(p.loop);
}

// --- GStreamer side ---------------------------------------------------------

GstFlowReturn OnSample(GstAppSink* sink, gpointer data)
{
    auto* p = static_cast<Publisher*>(data);
    gst::Sample sample(gst_app_sink_pull_sample(sink), gst::Adopt);
    if (!sample)
        return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_FLOW_OK;

    pw_thread_loop_lock(p->loop);
    if (p->kind == Kind::Camera) {
        // Before the graph streams the newest frame only; then a few, as a
        // driver's queue holds them.
        // Stamped with the time it was captured, as a camera driver stamps
        // its frames (the pipeline runs on the monotonic clock), not with
        // the time it reached this callback, which a busy machine delays.
        const GstClockTime captured = GST_BUFFER_PTS_IS_VALID(buffer)
                                          ? GST_BUFFER_PTS(buffer) + gst_element_get_base_time(GST_ELEMENT(p->pipeline.get()))
                                          : MonotonicNs();
        p->frames.push_back({std::vector<uint8_t>(map.data, map.data + map.size), captured,
                             GST_BUFFER_OFFSET_IS_VALID(buffer) ? GST_BUFFER_OFFSET(buffer) : p->seq});
        ++p->seq;
        while (p->frames.size() > (p->streaming ? kMaxQueuedFrames : 1))
            p->frames.pop_front();
    } else {
        p->samples.insert(p->samples.end(), map.data, map.data + map.size);
        const auto limit = size_t(kMaxBacklogFrames) * static_cast<size_t>(GST_AUDIO_INFO_BPF(&p->audio));
        if (p->samples.size() > limit)
            p->samples.erase(p->samples.begin(), p->samples.end() - static_cast<std::ptrdiff_t>(limit));

    }
    pw_thread_loop_unlock(p->loop);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

bool BuildPipeline(Publisher& p, GstCaps* caps)
{
    p.pipeline = gst::Pipeline(GST_PIPELINE(gst_pipeline_new("publish")), gst::Adopt);
    std::vector<gst::Element> chain;
    if (p.kind == Kind::Camera) {
        chain.push_back(gst::Make("kestrovacamsrc"));
        chain.push_back(gst::Make("videoconvert"));  // passes the camera's YUY2 through
    } else {
        chain.push_back(gst::Make("kestrovamicsrc"));
        chain.push_back(gst::Make("audioconvert"));
        chain.push_back(gst::Make("audioresample"));
    }
    chain.push_back(gst::Make("capsfilter"));
    chain.push_back(gst::Make("appsink"));
    for (const auto& e : chain) {
        if (!e) {
            std::fprintf(stderr, "kestrova-publish-node: an element is missing (is GST_PLUGIN_PATH set?)\n");
            return false;
        }
    }
    p.source = chain.front();
    GstElement* filter = chain[chain.size() - 2].get();
    GstElement* sink = chain.back().get();
    g_object_set(filter, "caps", caps, nullptr);
    // The camera hands over its newest frame only; the microphone every sample.
    if (p.kind == Kind::Camera)
        g_object_set(sink, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    else
        g_object_set(sink, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &p, nullptr);

    // Every publisher's running time starts on a whole second of the monotonic
    // clock, so the camera's white square and the microphone's beep (the first
    // 100 ms of each second of running time) mark the same moments although
    // they are published by two processes.
    gst::Clock clock(gst_system_clock_obtain(), gst::Adopt);
    gst_pipeline_use_clock(p.pipeline.get(), clock.get());
    gst_element_set_start_time(GST_ELEMENT(p.pipeline.get()), GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(GST_ELEMENT(p.pipeline.get()),
                              gst_clock_get_time(clock.get()) / GST_SECOND * GST_SECOND);
    for (const auto& e : chain)
        gst_bin_add(GST_BIN(p.pipeline.get()), e.get());  // the bin takes a reference of its own
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i].get(), chain[i + 1].get())) {
            std::fprintf(stderr, "kestrova-publish-node: the source cannot deliver these caps\n");
            return false;
        }
    }
    return true;
}

gboolean OnBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data)
{
    auto* p = static_cast<Publisher*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        gst::Error error(raw);
        p->Fail("capture error", error ? error->message : nullptr);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        p->Fail("capture ended", nullptr);
    }
    return G_SOURCE_CONTINUE;
}

gboolean OnSignal(gpointer data)
{
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_CONTINUE;
}

// The microphone is muted (SIGUSR1) or sounds again (SIGUSR2).
void SetMute(Publisher* p, gboolean mute)
{
    if (p->kind == Kind::Microphone && p->source)
        g_object_set(p->source.get(), "mute", mute, nullptr);
}

int ListDevices()
{
    gst::DeviceMonitor monitor(gst_device_monitor_new(), gst::Adopt);
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor.get(), "Audio/Source", nullptr);
    gst::ObjectList devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList* item = devices.get(); item; item = item->next) {
        auto* device = GST_DEVICE(item->data);
        gst::Element element(gst_device_create_element(device, nullptr), gst::Adopt);
        GstElementFactory* factory = element ? gst_element_get_factory(element.get()) : nullptr;
        gst::Structure properties(gst_device_get_properties(device));
        const char* node = properties ? gst_structure_get_string(properties.get(), "node.name") : nullptr;
        gst::Caps caps(gst_device_get_caps(device), gst::Adopt);
        gst::String name(gst_device_get_display_name(device));
        std::printf("%s\t%s\t%d\t%s\n", factory ? GST_OBJECT_NAME(factory) : "", node ? node : "",
                    caps && !gst_caps_is_empty(caps.get()) ? 1 : 0, name ? name.get() : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    if (argc == 2 && std::strcmp(argv[1], "list") == 0)
        return ListDevices();
    pw_init(&argc, &argv);
    if ((argc != 5 && argc != 6) ||
        (std::strcmp(argv[1], "camera") != 0 && std::strcmp(argv[1], "microphone") != 0)) {
        std::fprintf(stderr, "usage: kestrova-publish-node camera|microphone NODE_NAME DESCRIPTION CAPS [STALL_MS]\n"
                             "       kestrova-publish-node list\n");
        return 2;
    }

    Publisher p;
    p.kind = std::strcmp(argv[1], "camera") == 0 ? Kind::Camera : Kind::Microphone;
    if (argc == 6) {
        p.stall = true;
        p.stallMs = std::atoi(argv[5]);
    }
    gst::Caps caps(gst_caps_from_string(argv[4]), gst::Adopt);
    if (!caps || !gst_caps_is_fixed(caps.get()) || !BuildEnumFormat(p, caps.get())) {
        std::fprintf(stderr, "kestrova-publish-node: caps not supported: %s\n", argv[4]);
        return 2;
    }

    p.mainLoop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, OnSignal, p.mainLoop);
    g_unix_signal_add(SIGINT, OnSignal, p.mainLoop);
    g_unix_signal_add(
        SIGUSR1, [](gpointer data) { SetMute(static_cast<Publisher*>(data), TRUE); return gboolean(G_SOURCE_CONTINUE); },
        &p);
    g_unix_signal_add(
        SIGUSR2, [](gpointer data) { SetMute(static_cast<Publisher*>(data), FALSE); return gboolean(G_SOURCE_CONTINUE); },
        &p);

    int code = 1;
    if (BuildPipeline(p, caps.get()) && StartNode(p, argv[2], argv[3])) {
        gst::Bus bus(gst_pipeline_get_bus(p.pipeline.get()), gst::Adopt);
        const guint watch = gst_bus_add_watch(bus.get(), OnBusMessage, &p);
        if (gst_element_set_state(GST_ELEMENT(p.pipeline.get()), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            std::fprintf(stderr, "kestrova-publish-node: the capture pipeline does not start\n");
        } else {
            g_main_loop_run(p.mainLoop);
            code = p.exitCode;
        }
        gst_element_set_state(GST_ELEMENT(p.pipeline.get()), GST_STATE_NULL);
        g_source_remove(watch);
    }
    StopNode(p);  // after the pipeline stopped: its appsink hands samples to the node
    p.source.reset();
    p.pipeline.reset();
    g_main_loop_unref(p.mainLoop);
    pw_deinit();
    return code;
}
