// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/KeepAlive.h"

#include "media/writer/ArrivalStamp.h"

#include "media/gst/GstPtr.h"
#include "media/gst/RunningTime.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

GST_DEBUG_CATEGORY_STATIC(kx_keepalive_debug);
#define GST_CAT_DEFAULT kx_keepalive_debug

namespace {

constexpr GstClockTime kDefaultTimeout = KeepAlive::kTimeout;
constexpr GstClockTime kDefaultFirstTimeout = KeepAlive::kFirstTimeout;
constexpr GstClockTime kDefaultLag = KeepAlive::kLag;
// How often the filling thread looks at the stream.
constexpr std::chrono::milliseconds kTick{100};
// Silence is filled in blocks of this length.
constexpr GstClockTime kSilenceBlock = 40 * GST_MSECOND;
// A jump in a sound device's own times larger than this is no jitter.
constexpr GstClockTime kSoundJump = 100 * GST_MSECOND;
// A frame rate to fill in with when the stream does not tell one.
constexpr int kFallbackRate = 30;
// Sound placed later than this after it arrived is brought back: a device's
// own times run that far ahead of the clock by jitter (PulseAudio's by 15 ms).
constexpr GstClockTimeDiff kSoundAhead = 50 * GST_MSECOND;
// Sound that for a whole window came this much earlier before its arrival
// than it used to is moved on.
constexpr GstClockTimeDiff kSoundBehind = 80 * GST_MSECOND;
constexpr GstClockTime kSoundWindow = GST_SECOND;
// How long a new stream's sound stamped behind the filled stretch is
// dropped while its source catches up.
constexpr GstClockTime kNewStreamSettle = 200 * GST_MSECOND;
// Sound a device lost (its buffer overran on a busy machine, and its next
// block is stamped that much later) leaves a hole from this length on that
// is filled with silence: a reader that counts samples, as ffmpeg's does,
// would otherwise close it and play all that follows early.
constexpr GstClockTime kSoundHole = 20 * GST_MSECOND;

// What the element knows of its stream and has sent on. Guarded by
// KeepAliveState::pushLock.
struct Stream {
    bool video = false;
    bool haveInfo = false;
    GstVideoInfo vinfo {};
    GstAudioInfo ainfo {};
    gst::Caps caps;  // the caps the stream's format comes from
    bool capsSent = false;
    bool streamStartSent = false;
    bool segmentSent = false;
    GstSegment inSegment {};
    bool haveInSegment = false;
    GstClockTime next = GST_CLOCK_TIME_NONE;        // running time where the next output begins
    GstClockTime filledUntil = GST_CLOCK_TIME_NONE; // the end of the last filled stretch
    gst::Buffer lastFrame;                          // the last picture sent
    gst::Buffer firstFrame;                         // the first picture, held back (PushVideo)
    GstClockTime firstPts = GST_CLOCK_TIME_NONE;
    bool lastFrameOwned = false;                    // lastFrame is a copy of its own
    bool filling = false;
    bool resumed = false;  // the next buffer is the first after a filled stretch
    // Added to the sound's times: a device whose times ran on through its
    // silence, counting samples, is placed by the clock where it came back.
    GstClockTimeDiff soundShift = 0;
    GstClockTime rawNext = GST_CLOCK_TIME_NONE;  // where the device's own times go on
    // The sound is placed by the clock, not by the device's own times alone
    // (PushSound): it is kept in step with the clock from then on (KeepStep).
    bool placedByClock = false;
    // How long before its arrival the sound is placed: the least since the
    // sound was last placed anew, and the least in this window.
    bool haveLeastLag = false;
    GstClockTimeDiff leastLag = 0;
    GstClockTime windowStart = GST_CLOCK_TIME_NONE;
    GstClockTimeDiff windowLag = 0;
    bool sentData = false; // a buffer has gone out
    // A new stream of the device began after data went out (its source was
    // replaced: the device came back); since when its buffers came behind
    // the filled stretch (NONE: none yet).
    bool newStream = false;
    GstClockTime newStreamBehindSince = GST_CLOCK_TIME_NONE;
    // A camera faster than the limit: its frames are kept one a slot of the
    // limit's period, counted from its first frame.
    bool limiting = false;
    GstClockTime slotOrigin = GST_CLOCK_TIME_NONE;
    gint64 lastSlot = -1;
    bool eos = false;
    GstClockTime lastCame = GST_CLOCK_TIME_NONE;  // when the last buffer came out of its device (ArrivalStamp)
};

}  // namespace

struct KeepAliveState {
    // Settings, under the object lock.
    GstClockTime timeout = kDefaultTimeout;
    GstClockTime firstTimeout = kDefaultFirstTimeout;
    GstClockTime lag = kDefaultLag;
    gst::Caps fillCaps;
    int maxRateNum = 0;  // 0: no limit
    int maxRateDen = 1;

    // Held while anything goes downstream, and while Stream changes.
    std::mutex pushLock;
    Stream stream;

    // Shared with the filling thread.
    std::mutex lock;
    std::condition_variable wake;
    bool running = false;  // the thread is to go on
    bool playing = false;
    GstClockTime startedAt = GST_CLOCK_TIME_NONE;    // running time at PLAYING
    GstClockTime lastArrival = GST_CLOCK_TIME_NONE;  // running time of the last buffer's arrival
    std::thread filler;

    // The device is known to be gone: filled in from the next look, without
    // waiting for the timeout, until its next buffer. Any thread.
    std::atomic<bool> absent{false};

    // Figures, for any thread.
    std::atomic<bool> started{false};
    std::atomic<bool> silent{false};
    std::atomic<std::uint64_t> silences{0};
    std::atomic<std::uint64_t> resumes{0};
    std::atomic<GstClockTime> filled{0};
    std::atomic<std::uint64_t> filledFrames{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<std::uint64_t> superseded{0};
};

struct KxKeepAlive {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    KeepAliveState* state;
};

struct KxKeepAliveClass {
    GstElementClass parent_class;
};

G_DEFINE_TYPE(KxKeepAlive, kx_keep_alive, GST_TYPE_ELEMENT)

namespace {

enum { PROP_0, PROP_TIMEOUT, PROP_FIRST_TIMEOUT, PROP_LAG, PROP_CAPS, PROP_MAX_FRAMERATE, PROP_ABSENT };

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; audio/x-raw"));
GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw; audio/x-raw"));

KxKeepAlive* Self(gpointer p)
{
    return reinterpret_cast<KxKeepAlive*>(p);
}

KeepAliveState& State(gpointer p)
{
    return *Self(p)->state;
}

// Takes the stream's format from caps; false for caps it cannot fill in.
bool SetFormat(Stream& s, GstCaps* caps)
{
    const GstStructure* structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!structure)
        return false;
    if (gst_structure_has_name(structure, "video/x-raw")) {
        if (!gst_video_info_from_caps(&s.vinfo, caps))
            return false;
        s.video = true;
    } else if (gst_structure_has_name(structure, "audio/x-raw")) {
        if (!gst_audio_info_from_caps(&s.ainfo, caps) || GST_AUDIO_INFO_BPF(&s.ainfo) <= 0)
            return false;
        s.video = false;
    } else {
        return false;
    }
    s.caps = gst::Caps(caps, gst::AddRef);
    s.haveInfo = true;
    return true;
}

GstClockTime FramePeriod(const Stream& s)
{
    int num = GST_VIDEO_INFO_FPS_N(&s.vinfo), den = GST_VIDEO_INFO_FPS_D(&s.vinfo);
    if (num <= 0 || den <= 0) {
        num = kFallbackRate;
        den = 1;
    }
    return gst_util_uint64_scale(GST_SECOND, guint64(den), guint64(num));
}

GstClockTime SoundDuration(const Stream& s, gsize bytes)
{
    const guint64 samples = bytes / guint64(GST_AUDIO_INFO_BPF(&s.ainfo));
    return gst_util_uint64_scale(samples, GST_SECOND, guint64(GST_AUDIO_INFO_RATE(&s.ainfo)));
}

// The caps that go out for a camera's caps: a camera faster than the limit
// (or of unknown rate) is brought down to it; `s.limiting` tells which.
gst::Caps LimitedCaps(KxKeepAlive* self, Stream& s, GstCaps* caps)
{
    GST_OBJECT_LOCK(self);
    const int maxNum = self->state->maxRateNum, maxDen = self->state->maxRateDen;
    GST_OBJECT_UNLOCK(self);
    s.limiting = false;
    const GstStructure* structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!structure || !gst_structure_has_name(structure, "video/x-raw") || maxNum <= 0 || maxDen <= 0)
        return gst::Caps(caps, gst::AddRef);
    int num = 0, den = 1;
    const bool known = gst_structure_get_fraction(structure, "framerate", &num, &den) && num > 0 && den > 0;
    if (known && gint64(num) * maxDen <= gint64(maxNum) * den)
        return gst::Caps(caps, gst::AddRef);
    s.limiting = true;
    gst::Caps limited(gst_caps_copy(caps), gst::Adopt);
    gst_caps_set_simple(limited.get(), "framerate", GST_TYPE_FRACTION, maxNum, maxDen, nullptr);
    GST_INFO_OBJECT(self, "camera at %d/%d fps: brought down to %d/%d", num, den, maxNum, maxDen);
    return limited;
}

// The events a stream begins with, before the first output: stream start,
// caps and a segment from 0 in running time. The caller holds pushLock.
bool BeginOutput(KxKeepAlive* self, Stream& s)
{
    if (!s.streamStartSent) {
        gst::String id(gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), "keepalive"));
        gst_pad_push_event(self->srcpad, gst_event_new_stream_start(id.get()));
        s.streamStartSent = true;
    }
    if (!s.capsSent) {
        if (!s.haveInfo)
            return false;
        gst_pad_push_event(self->srcpad, gst_event_new_caps(s.caps.get()));
        s.capsSent = true;
    }
    if (!s.segmentSent) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));
        s.segmentSent = true;
    }
    return true;
}

gst::Buffer BlackPicture(const Stream& s)
{
    gst::Buffer buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&s.vinfo), nullptr), gst::Adopt);
    GstVideoFrame frame;
    if (!buffer || !gst_video_frame_map(&frame, &s.vinfo, buffer.get(), GST_MAP_WRITE))
        return {};
    const GstVideoFormatInfo* format = frame.info.finfo;
    const bool yuv = GST_VIDEO_FORMAT_INFO_IS_YUV(format);
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
        // Black: no light in luma (16), no colour in chroma (128).
        const guint8 value = yuv ? (plane == 0 ? 16 : 128) : 0;
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        guint rows = 0;
        for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c)
            if (GST_VIDEO_FORMAT_INFO_PLANE(format, c) == plane)
                rows = std::max<guint>(rows, GST_VIDEO_FRAME_COMP_HEIGHT(&frame, c));
        auto* data = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        std::fill(data, data + gsize(stride) * rows, value);
    }
    gst_video_frame_unmap(&frame);
    return buffer;
}

GstFlowReturn SendHeldFrame(KxKeepAlive* self, KeepAliveState& st);

// Fills the stream in up to running time `until`; `counted`: as a silence of
// the device (its figures), not as sound it lost. The caller holds pushLock.
void FillUntil(KxKeepAlive* self, KeepAliveState& st, GstClockTime until, bool counted = true)
{
    Stream& s = st.stream;
    if (!BeginOutput(self, s) || SendHeldFrame(self, st) != GST_FLOW_OK)
        return;
    GstClockTime at = GST_CLOCK_TIME_IS_VALID(s.next) ? s.next
                      : GST_CLOCK_TIME_IS_VALID(st.startedAt) ? st.startedAt
                                                               : 0;
    if (s.video) {
        const GstClockTime period = FramePeriod(s);
        if (!s.lastFrame) {
            s.lastFrame = BlackPicture(s);
            s.lastFrameOwned = true;
        } else if (!s.lastFrameOwned) {
            // The device's own buffer goes back to its pool; the filling
            // keeps a copy.
            s.lastFrame = gst::Buffer(gst_buffer_copy_deep(s.lastFrame.get()), gst::Adopt);
            s.lastFrameOwned = true;
        }
        if (!s.lastFrame)
            return;
        while (at + 2 * period <= until) {
            for (int i = 0; i < 2; ++i, at += period) {
                GstBuffer* frame = gst_buffer_copy(s.lastFrame.get());
                GST_BUFFER_PTS(frame) = at;
                GST_BUFFER_DTS(frame) = GST_CLOCK_TIME_NONE;
                GST_BUFFER_DURATION(frame) = period;
                GST_BUFFER_FLAG_SET(frame, GST_BUFFER_FLAG_GAP);
                s.next = at + period;
                s.filledUntil = s.next;
                st.filled += period;
                ++st.filledFrames;
                s.sentData = true;
                if (gst_pad_push(self->srcpad, frame) != GST_FLOW_OK)
                    return;
            }
        }
        return;
    }
    const guint64 rate = guint64(GST_AUDIO_INFO_RATE(&s.ainfo));
    const guint64 blockSamples = std::max<guint64>(1, gst_util_uint64_scale(kSilenceBlock, rate, GST_SECOND));
    for (;;) {
        const guint64 remaining = until > at ? gst_util_uint64_scale(until - at, rate, GST_SECOND) : 0;
        if (remaining == 0)
            return;
        const guint64 samples = std::min(blockSamples, remaining);
        const gsize bytes = gsize(samples) * gsize(GST_AUDIO_INFO_BPF(&s.ainfo));
        GstBuffer* silence = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        GstMapInfo map;
        if (gst_buffer_map(silence, &map, GST_MAP_WRITE)) {
            gst_audio_format_info_fill_silence(s.ainfo.finfo, map.data, map.size);
            gst_buffer_unmap(silence, &map);
        }
        const GstClockTime duration = gst_util_uint64_scale(samples, GST_SECOND, rate);
        GST_BUFFER_PTS(silence) = at;
        GST_BUFFER_DURATION(silence) = duration;
        at += duration;
        s.next = at;
        s.filledUntil = at;
        if (counted)
            st.filled += duration;
        s.sentData = true;
        if (gst_pad_push(self->srcpad, silence) != GST_FLOW_OK)
            return;
    }
}

// Sends the silence that lies between what went out and `pts`, after a
// filled stretch. The caller holds pushLock.
void JoinSilence(KxKeepAlive* self, KeepAliveState& st, GstClockTime pts)
{
    Stream& s = st.stream;
    if (GST_CLOCK_TIME_IS_VALID(s.next) && pts > s.next)
        FillUntil(self, st, pts);
}

GstFlowReturn SendVideo(KxKeepAlive* self, KeepAliveState& st, gst::Buffer buffer, GstClockTime pts)
{
    Stream& s = st.stream;
    if (GST_CLOCK_TIME_IS_VALID(s.filledUntil) && pts < s.filledUntil) {
        // Its time is in the picture already: a frame held up in the device.
        ++st.late;
        return GST_FLOW_OK;
    }
    // After a filled stretch the last picture goes on up to this frame, as it
    // did up to the clock's lag: the picture keeps its rate through the join.
    if (GST_CLOCK_TIME_IS_VALID(s.filledUntil) && GST_CLOCK_TIME_IS_VALID(s.next) && pts > s.next)
        FillUntil(self, st, pts);
    if (s.limiting) {
        // One frame a period of the limit: the first whose time falls in it.
        const GstClockTime period = FramePeriod(s);
        if (!GST_CLOCK_TIME_IS_VALID(s.slotOrigin))
            s.slotOrigin = pts;
        const gint64 slot = pts >= s.slotOrigin ? gint64((pts - s.slotOrigin + period / 2) / period) : 0;
        if (slot <= s.lastSlot)
            return GST_FLOW_OK;
        s.lastSlot = slot;
    }
    buffer = gst::Buffer(gst_buffer_make_writable(buffer.release()), gst::Adopt);
    GST_BUFFER_PTS(buffer.get()) = pts;
    GST_BUFFER_DTS(buffer.get()) = GST_CLOCK_TIME_NONE;
    const GstClockTime duration =
        GST_BUFFER_DURATION_IS_VALID(buffer.get()) ? GST_BUFFER_DURATION(buffer.get()) : FramePeriod(s);
    s.next = pts + duration;
    s.lastFrame = buffer;
    s.lastFrameOwned = false;
    s.sentData = true;
    return gst_pad_push(self->srcpad, buffer.release());
}

// Sends the first frame, held back until the next one showed whether it is
// the newest of those the camera captured before the recording began.
GstFlowReturn SendHeldFrame(KxKeepAlive* self, KeepAliveState& st)
{
    Stream& s = st.stream;
    if (!s.firstFrame)
        return GST_FLOW_OK;
    gst::Buffer first = std::move(s.firstFrame);
    return SendVideo(self, st, std::move(first), s.firstPts);
}

// A camera hands over the frames it captured before the recording began with
// the recording's start as their time (no time can come before it), or in a
// burst just after it: only the newest of them is the recording's first
// picture, the older ones are superseded. So the first frame waits for the
// next one, and a next one within half a frame period of it replaces it.
GstFlowReturn PushVideo(KxKeepAlive* self, KeepAliveState& st, gst::Buffer buffer, GstClockTime pts)
{
    Stream& s = st.stream;
    if (!s.sentData) {
        if (s.firstFrame && pts < s.firstPts + FramePeriod(s) / 2) {
            ++st.superseded;
            s.firstFrame = std::move(buffer);
            return GST_FLOW_OK;
        }
        if (!s.firstFrame) {
            s.firstFrame = std::move(buffer);
            s.firstPts = pts;
            return GST_FLOW_OK;
        }
        const GstFlowReturn ret = SendHeldFrame(self, st);
        if (ret != GST_FLOW_OK)
            return ret;
    }
    return SendVideo(self, st, std::move(buffer), pts);
}

// The sound is placed anew by the clock, or moved on where the device's own
// times caught up: what KeepStep knew of its lag no longer holds.
void PlacedAnew(Stream& s)
{
    s.placedByClock = true;
    s.haveLeastLag = false;
    s.windowStart = GST_CLOCK_TIME_NONE;
}

// Keeps sound that was placed by the clock in step with it; returns how far
// it moves the sound. (A device's own times are left as they are: PulseAudio
// stamps its first sound before it has all come.) No sound was captured
// after it came out of the device: sound placed later than that (the first
// after a silence, placed by the clock when it came in late on a busy
// machine) is brought back to it. And how long before it came out sound is
// placed does not grow by itself: a device that counts its samples
// (PipeWire's source does) places all that follows a cycle it lost too
// early, for good. When all through a window every buffer is placed more
// than kSoundBehind earlier before its arrival than the least seen since the
// sound was placed, the sound moves on by the difference.
GstClockTimeDiff KeepStep(KxKeepAlive* self, Stream& s, GstClockTime pts, GstClockTime byClock)
{
    if (!s.placedByClock)
        return 0;
    const GstClockTimeDiff lag = GstClockTimeDiff(byClock) - GstClockTimeDiff(pts);
    GstClockTimeDiff move = 0;
    if (lag < -kSoundAhead) {
        move = lag;
    } else {
        if (!GST_CLOCK_TIME_IS_VALID(s.windowStart)) {
            s.windowStart = byClock;
            s.windowLag = lag;
        }
        s.windowLag = std::min(s.windowLag, lag);
        if (byClock < s.windowStart + kSoundWindow)
            return 0;
        if (s.haveLeastLag && s.windowLag > s.leastLag + kSoundBehind) {
            move = s.windowLag - s.leastLag;
        } else if (!s.haveLeastLag || s.windowLag < s.leastLag) {
            s.leastLag = s.windowLag;
            s.haveLeastLag = true;
        }
        s.windowStart = GST_CLOCK_TIME_NONE;
        if (move == 0)
            return 0;
    }
    s.soundShift += move;
    s.windowStart = GST_CLOCK_TIME_NONE;
    GST_INFO_OBJECT(self, "sound out of step with the clock: moved by %" GST_STIME_FORMAT, GST_STIME_ARGS(move));
    return move;
}

GstFlowReturn PushSound(KxKeepAlive* self, KeepAliveState& st, gst::Buffer buffer, GstClockTime pts, GstClockTime now)
{
    Stream& s = st.stream;
    const GstClockTime duration = SoundDuration(s, gst_buffer_get_size(buffer.get()));
    // Where the clock says this sound began: it has just been captured.
    const GstClockTime byClock = GST_CLOCK_TIME_IS_VALID(now) ? (now > duration ? now - duration : 0) : now;
    // A new source's sound is placed by when it came out of the device, and
    // what follows goes on from there by its own times. What it hands over
    // first may lie behind what was filled in (PulseAudio's source stamps its
    // first block from before its ring buffer caught up, and catches up with
    // the next): that is dropped, for kNewStreamSettle at most; a source that
    // stays behind (PipeWire's stamps a stream that starts in a running graph
    // from its start) is placed by the clock as below. The own times of a
    // PulseAudio source started in a running graph lay 40-65 ms off the
    // clock here, and taken as they were, its beeps came 0.04-0.12 s ahead
    // of their squares (0.02-0.04 s placed by the clock, five runs).
    if (s.newStream) {
        const bool behind = GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(s.filledUntil) &&
                            pts + duration <= s.filledUntil;
        if (!behind) {
            s.newStream = false;
            if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(byClock)) {
                s.soundShift = GstClockTimeDiff(byClock) - GstClockTimeDiff(pts);
                PlacedAnew(s);
                GST_INFO_OBJECT(self, "a new stream of the device: placed by the clock, %" GST_STIME_FORMAT " from its own times",
                                GST_STIME_ARGS(s.soundShift));
            }
        } else if (GST_CLOCK_TIME_IS_VALID(now)) {
            if (!GST_CLOCK_TIME_IS_VALID(s.newStreamBehindSince))
                s.newStreamBehindSince = now;
            if (now < s.newStreamBehindSince + kNewStreamSettle) {
                ++st.late;
                return GST_FLOW_OK;
            }
            s.newStream = false;
        }
    }
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTime raw = pts;
        // Once shifted, a jump in the device's own times is the device
        // catching up with the clock by itself: the sound goes on from where
        // it is, without a second shift. Unless the clock says that time went
        // by meanwhile (it lost cycles and counts on from the clock): then it
        // goes where the clock says, the hole filled with silence below.
        if (s.soundShift != 0 && GST_CLOCK_TIME_IS_VALID(s.rawNext) && GST_CLOCK_TIME_IS_VALID(s.next) &&
            std::abs(GstClockTimeDiff(raw) - GstClockTimeDiff(s.rawNext)) > GstClockTimeDiff(kSoundJump)) {
            const GstClockTime from =
                GST_CLOCK_TIME_IS_VALID(byClock) && byClock > s.next + kSoundHole ? byClock : s.next;
            s.soundShift = GstClockTimeDiff(from) - GstClockTimeDiff(raw);
            PlacedAnew(s);
            GST_INFO_OBJECT(self, "the device's times jumped by %" GST_STIME_FORMAT ": %s",
                            GST_STIME_ARGS(GstClockTimeDiff(raw) - GstClockTimeDiff(s.rawNext)),
                            from == s.next ? "caught up by themselves" : "placed by the clock");
        }
        s.rawNext = raw + duration;
        pts = GstClockTime(std::max<GstClockTimeDiff>(0, GstClockTimeDiff(raw) + s.soundShift));
        // Sound the device counts on from before its silence, as if nothing
        // had happened, would land in the filled stretch: it goes where the
        // clock says, and what follows with it.
        if (s.resumed && GST_CLOCK_TIME_IS_VALID(s.filledUntil) && GST_CLOCK_TIME_IS_VALID(byClock) &&
            pts + duration <= s.filledUntil && byClock > pts) {
            s.soundShift += GstClockTimeDiff(byClock - pts);
            PlacedAnew(s);
            GST_INFO_OBJECT(self, "the device's times ran on through its silence: %" GST_STIME_FORMAT " later",
                            GST_STIME_ARGS(GstClockTimeDiff(byClock - pts)));
            pts = byClock;
        } else if (s.resumed && GST_CLOCK_TIME_IS_VALID(byClock) && pts > byClock + GstClockTime(kSoundAhead)) {
            // Sound whose times after its silence lie later than it came out
            // of the device (PulseAudio's source sets them anew after it
            // overran, when the program was stopped, up to a quarter second
            // late) goes where the clock says too, and is kept there
            // (KeepStep): it is placed the same whether this element's thread
            // or the sound came first after the stop.
            s.soundShift -= GstClockTimeDiff(pts - byClock);
            PlacedAnew(s);
            GST_INFO_OBJECT(self, "the device's times came back %" GST_STIME_FORMAT " late: placed by the clock",
                            GST_STIME_ARGS(GstClockTimeDiff(pts - byClock)));
            pts = byClock;
        }
    } else if (s.resumed || !GST_CLOCK_TIME_IS_VALID(s.next)) {
        // A device that stamps only its first buffer, or none: at first and
        // after a silence its sound is placed by the clock.
        pts = byClock;
        PlacedAnew(s);
    } else {
        pts = s.next;  // counted on from the last time known, as the encoder would
    }
    s.resumed = false;
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(byClock)) {
        const GstClockTimeDiff move = KeepStep(self, s, pts, byClock);
        pts = GstClockTime(std::max<GstClockTimeDiff>(0, GstClockTimeDiff(pts) + move));
        // Moved back, what overlaps the sound sent is cut off below; moved
        // on, the hole is silence (sound the device lost, no silence of it).
        if (move != 0 && GST_CLOCK_TIME_IS_VALID(s.next) && !GST_CLOCK_TIME_IS_VALID(s.filledUntil)) {
            if (pts < s.next)
                s.filledUntil = s.next;
            else
                FillUntil(self, st, pts, false);
        }
    }
    // Sound that leaves a hole after what went out (a device whose times
    // jumped on: one that overran while this program did not read it, and
    // counts on from the clock) joins it through silence: sound the device
    // lost, as when KeepStep moves it on, no silence of the device.
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(s.next) && !GST_CLOCK_TIME_IS_VALID(s.filledUntil) &&
        pts > s.next + kSoundHole) {
        GST_INFO_OBJECT(self, "a hole of %" GST_TIME_FORMAT " in the sound's times: filled in",
                        GST_TIME_ARGS(pts - s.next));
        FillUntil(self, st, pts, false);
        s.filledUntil = GST_CLOCK_TIME_NONE;
    }
    if (GST_CLOCK_TIME_IS_VALID(pts) && GST_CLOCK_TIME_IS_VALID(s.filledUntil)) {
        if (pts + duration <= s.filledUntil) {
            ++st.late;
            return GST_FLOW_OK;
        }
        if (pts < s.filledUntil) {
            // The part whose time was filled in with silence is cut off.
            const guint64 rate = guint64(GST_AUDIO_INFO_RATE(&s.ainfo));
            const guint64 samples = gst_util_uint64_scale_round(s.filledUntil - pts, rate, GST_SECOND);
            const gsize cut = gsize(samples) * gsize(GST_AUDIO_INFO_BPF(&s.ainfo));
            buffer = gst::Buffer(gst_buffer_copy_region(buffer.get(), GST_BUFFER_COPY_ALL, cut,
                                                        gst_buffer_get_size(buffer.get()) - cut),
                                 gst::Adopt);
            pts = s.filledUntil;
        } else {
            JoinSilence(self, st, pts);
        }
        s.filledUntil = GST_CLOCK_TIME_NONE;  // joined
    }
    buffer = gst::Buffer(gst_buffer_make_writable(buffer.release()), gst::Adopt);
    GST_BUFFER_PTS(buffer.get()) = pts;
    GST_BUFFER_DTS(buffer.get()) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer.get()) = SoundDuration(s, gst_buffer_get_size(buffer.get()));
    if (GST_CLOCK_TIME_IS_VALID(pts))
        s.next = pts + GST_BUFFER_DURATION(buffer.get());
    s.sentData = true;
    return gst_pad_push(self->srcpad, buffer.release());
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* raw)
{
    gst::Buffer buffer(raw, gst::Adopt);
    KxKeepAlive* self = Self(parent);
    KeepAliveState& st = *self->state;
    GstClockTime now = GST_CLOCK_TIME_NONE;
    {
        // Before PLAYING there is no running time to go by.
        std::lock_guard<std::mutex> lock(st.lock);
        if (st.playing)
            now = st.lastArrival = gst::RunningTimeNow(GST_ELEMENT(self));
    }
    GST_OBJECT_LOCK(self);
    const GstClockTime timeout = st.timeout;
    const GstClockTime lag = st.lag;
    GST_OBJECT_UNLOCK(self);
    st.started = true;
    // When the buffer came out of its device (sound carries it).
    const GstClockTime arrived = ArrivalStamp::Of(buffer.get());
    st.absent = false;

    std::lock_guard<std::mutex> push(st.pushLock);
    Stream& s = st.stream;
    if (s.eos)
        return GST_FLOW_EOS;
    // Nothing came out of the device for as long as the timeout before this
    // buffer, and the filling thread did not get to it (what went out ends a
    // timeout or more before it came): the whole program was stopped
    // (SIGSTOP, a suspended machine) or starved, and this buffer's push, or
    // the one before it still under way, came first once it ran again. The
    // silence is filled in here as the thread would have done, up to when
    // the buffer came, so that the sound joins it the same way whichever
    // thread ran first. (After the thread's filling, the first buffer may be
    // one without a stamp; what went out then ends near this one.)
    if (!s.filling && GST_CLOCK_TIME_IS_VALID(arrived) && GST_CLOCK_TIME_IS_VALID(s.lastCame) &&
        arrived >= s.lastCame + timeout && GST_CLOCK_TIME_IS_VALID(s.next) && arrived >= s.next + timeout &&
        GST_CLOCK_TIME_IS_VALID(now) && s.haveInfo) {
        s.filling = true;
        st.silent = true;
        ++st.silences;
        GST_INFO_OBJECT(self, "nothing came out of the device for %" GST_TIME_FORMAT " before this buffer: filling in",
                        GST_TIME_ARGS(arrived - s.lastCame));
        const GstClockTime until = std::min(arrived, now);
        if (until > lag)
            FillUntil(self, st, until - lag);
    }
    if (GST_CLOCK_TIME_IS_VALID(arrived))
        s.lastCame = arrived;
    if (s.filling) {
        s.filling = false;
        st.silent = false;
        s.resumed = true;
        ++st.resumes;
        GST_INFO_OBJECT(self, "the device sends again");
    }
    if (!s.haveInfo)
        return GST_FLOW_NOT_NEGOTIATED;
    if (!BeginOutput(self, s))
        return GST_FLOW_NOT_NEGOTIATED;
    GstClockTime pts = GST_BUFFER_PTS(buffer.get());
    if (GST_CLOCK_TIME_IS_VALID(pts) && s.haveInSegment) {
        guint64 running = 0;
        pts = gst_segment_to_running_time_full(&s.inSegment, GST_FORMAT_TIME, pts, &running) > 0 ? running : 0;
    }
    // Sound is placed by when it came out of the device, where that is known:
    // it may have waited in the queues since.
    const GstClockTime soundArrived =
        GST_CLOCK_TIME_IS_VALID(arrived) && GST_CLOCK_TIME_IS_VALID(now) ? std::min(arrived, now) : now;
    const GstFlowReturn ret = s.video ? PushVideo(self, st, std::move(buffer), GST_CLOCK_TIME_IS_VALID(pts) ? pts : now)
                                      : PushSound(self, st, std::move(buffer), pts, soundArrived);
    // A push held up downstream (an encoder that fell behind, a muxer that
    // waits for the other stream) is no silence of the device: the next
    // buffer may only come now.
    std::lock_guard<std::mutex> lock(st.lock);
    if (st.playing)
        st.lastArrival = gst::RunningTimeNow(GST_ELEMENT(self));
    return ret;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* raw)
{
    gst::Event event(raw, gst::Adopt);
    KxKeepAlive* self = Self(parent);
    KeepAliveState& st = *self->state;
    if (!GST_EVENT_IS_SERIALIZED(event.get()))
        return gst_pad_event_default(pad, parent, event.release());
    std::lock_guard<std::mutex> push(st.pushLock);
    Stream& s = st.stream;
    switch (GST_EVENT_TYPE(event.get())) {
    case GST_EVENT_STREAM_START:
        if (s.streamStartSent) {
            // The device's source was replaced (it went away and came back):
            // its sound is placed afresh, by its own times.
            if (s.sentData && !s.video) {
                s.newStream = true;
                s.newStreamBehindSince = GST_CLOCK_TIME_NONE;
                s.soundShift = 0;
                s.rawNext = GST_CLOCK_TIME_NONE;
                // Kept in step with the clock from here on, as a device that
                // came back is (a PipeWire source counts its samples).
                PlacedAnew(s);
                GST_INFO_OBJECT(self, "a new stream of the device: its sound goes by its own times");
            }
            return TRUE;
        }
        s.streamStartSent = true;
        return gst_pad_push_event(self->srcpad, event.release());
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event.get(), &caps);
        gst::Caps out = LimitedCaps(self, s, caps);
        if (!SetFormat(s, out.get()))
            return FALSE;
        s.capsSent = true;
        return gst_pad_push_event(self->srcpad, gst_event_new_caps(out.get()));
    }
    case GST_EVENT_SEGMENT: {
        // The segment that goes out is the element's own (BeginOutput).
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event.get(), &segment);
        if (segment->format != GST_FORMAT_TIME)
            return FALSE;
        gst_segment_copy_into(segment, &s.inSegment);
        s.haveInSegment = true;
        return TRUE;
    }
    case GST_EVENT_GAP:
        return TRUE;  // a silence is the element's to fill in
    case GST_EVENT_EOS: {
        if (s.firstFrame && BeginOutput(self, s))
            SendHeldFrame(self, st);
        // Filled up to the end during a silence, and from the start when
        // the device never sent anything: both streams cover the recording.
        const bool nothingYet = !s.sentData;
        if (nothingYet && !s.haveInfo) {
            GST_OBJECT_LOCK(self);
            gst::Caps fill = st.fillCaps;
            GST_OBJECT_UNLOCK(self);
            if (fill)
                SetFormat(s, fill.get());
        }
        const GstClockTime now = gst::RunningTimeNow(GST_ELEMENT(self));
        if ((s.filling || nothingYet) && s.haveInfo && GST_CLOCK_TIME_IS_VALID(now))
            FillUntil(self, st, now);
        s.eos = true;
        s.filling = false;
        st.silent = false;
        BeginOutput(self, s);
        return gst_pad_push_event(self->srcpad, event.release());
    }
    case GST_EVENT_FLUSH_STOP:
        s.haveInSegment = false;
        s.segmentSent = false;
        s.eos = false;
        return gst_pad_push_event(self->srcpad, event.release());
    default:
        return gst_pad_push_event(self->srcpad, event.release());
    }
}

// The filling thread: looks at the stream every tick while PLAYING.
void FillerLoop(KxKeepAlive* self)
{
    KeepAliveState& st = *self->state;
    for (;;) {
        GstClockTime silentSince = GST_CLOCK_TIME_NONE, timeout = 0, lag = 0;
        {
            std::unique_lock<std::mutex> lock(st.lock);
            st.wake.wait_for(lock, kTick);
            if (!st.running)
                return;
            if (!st.playing)
                continue;
            silentSince = GST_CLOCK_TIME_IS_VALID(st.lastArrival) ? st.lastArrival : st.startedAt;
            GST_OBJECT_LOCK(self);
            timeout = st.absent ? 0 : st.started ? st.timeout : st.firstTimeout;
            lag = st.lag;
            GST_OBJECT_UNLOCK(self);
        }
        const GstClockTime now = gst::RunningTimeNow(GST_ELEMENT(self));
        GST_LOG_OBJECT(self, "now %" GST_TIME_FORMAT " silent since %" GST_TIME_FORMAT, GST_TIME_ARGS(now),
                       GST_TIME_ARGS(silentSince));
        if (!GST_CLOCK_TIME_IS_VALID(now) || !GST_CLOCK_TIME_IS_VALID(silentSince) || now < silentSince + timeout)
            continue;
        // A push under way (held up downstream) is no silence.
        std::unique_lock<std::mutex> push(st.pushLock, std::try_to_lock);
        if (!push.owns_lock())
            continue;
        Stream& s = st.stream;
        if (s.eos)
            continue;
        if (!s.haveInfo) {
            GST_OBJECT_LOCK(self);
            gst::Caps fill = st.fillCaps;
            GST_OBJECT_UNLOCK(self);
            if (!fill || !SetFormat(s, fill.get()))
                continue;
        }
        if (!s.filling) {
            s.filling = true;
            st.silent = true;
            ++st.silences;
            GST_INFO_OBJECT(self, "nothing from the device for %" GST_TIME_FORMAT ": filling in",
                            GST_TIME_ARGS(now - silentSince));
        }
        if (now > lag)
            FillUntil(self, st, now - lag);
    }
}

void StartFiller(KxKeepAlive* self)
{
    KeepAliveState& st = *self->state;
    {
        std::lock_guard<std::mutex> push(st.pushLock);
        st.stream = Stream {};
        gst_segment_init(&st.stream.inSegment, GST_FORMAT_TIME);
    }
    st.started = false;
    st.silent = false;
    st.silences = 0;
    st.resumes = 0;
    st.filled = 0;
    st.filledFrames = 0;
    st.late = 0;
    st.superseded = 0;
    std::lock_guard<std::mutex> lock(st.lock);
    st.running = true;
    st.playing = false;
    st.startedAt = GST_CLOCK_TIME_NONE;
    st.lastArrival = GST_CLOCK_TIME_NONE;
    st.filler = std::thread(FillerLoop, self);
}

void StopFiller(KeepAliveState& st)
{
    {
        std::lock_guard<std::mutex> lock(st.lock);
        st.running = false;
        st.playing = false;
    }
    st.wake.notify_all();
    if (st.filler.joinable())
        st.filler.join();
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    KxKeepAlive* self = Self(element);
    KeepAliveState& st = *self->state;
    switch (transition) {
    case GST_STATE_CHANGE_READY_TO_PAUSED:
        StartFiller(self);
        break;
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING: {
        const GstClockTime now = gst::RunningTimeNow(element);
        GST_DEBUG_OBJECT(element, "playing from %" GST_TIME_FORMAT, GST_TIME_ARGS(now));
        std::lock_guard<std::mutex> lock(st.lock);
        st.playing = true;
        if (!GST_CLOCK_TIME_IS_VALID(st.startedAt))
            st.startedAt = now;
        break;
    }
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED: {
        std::lock_guard<std::mutex> lock(st.lock);
        st.playing = false;
        break;
    }
    default:
        break;
    }
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(kx_keep_alive_parent_class)->change_state(element, transition);
    // Once the pads are inactive a fill under way returns, and the thread ends.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        StopFiller(st);
    return ret;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    KeepAliveState& st = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_TIMEOUT:
        st.timeout = g_value_get_uint64(value);
        break;
    case PROP_FIRST_TIMEOUT:
        st.firstTimeout = g_value_get_uint64(value);
        break;
    case PROP_LAG:
        st.lag = g_value_get_uint64(value);
        break;
    case PROP_CAPS: {
        const GstCaps* caps = gst_value_get_caps(value);
        st.fillCaps = caps ? gst::Caps(gst_caps_copy(caps), gst::Adopt) : gst::Caps();
        break;
    }
    case PROP_MAX_FRAMERATE:
        st.maxRateNum = gst_value_get_fraction_numerator(value);
        st.maxRateDen = gst_value_get_fraction_denominator(value);
        break;
    case PROP_ABSENT:
        st.absent = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    KeepAliveState& st = State(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_TIMEOUT:
        g_value_set_uint64(value, st.timeout);
        break;
    case PROP_FIRST_TIMEOUT:
        g_value_set_uint64(value, st.firstTimeout);
        break;
    case PROP_LAG:
        g_value_set_uint64(value, st.lag);
        break;
    case PROP_CAPS:
        gst_value_set_caps(value, st.fillCaps.get());
        break;
    case PROP_MAX_FRAMERATE:
        gst_value_set_fraction(value, st.maxRateNum, st.maxRateDen);
        break;
    case PROP_ABSENT:
        g_value_set_boolean(value, st.absent);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object)
{
    StopFiller(State(object));
    delete Self(object)->state;
    Self(object)->state = nullptr;
    G_OBJECT_CLASS(kx_keep_alive_parent_class)->finalize(object);
}

}  // namespace

static void kx_keep_alive_class_init(KxKeepAliveClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(objectClass, PROP_TIMEOUT,
                                    g_param_spec_uint64("timeout", "Timeout", "Silence that starts a filled stretch (ns)",
                                                        1, G_MAXUINT64, kDefaultTimeout, flags));
    g_object_class_install_property(
        objectClass, PROP_FIRST_TIMEOUT,
        g_param_spec_uint64("first-timeout", "First timeout", "Silence before the first buffer that starts a filled "
                            "stretch (ns)", 1, G_MAXUINT64, kDefaultFirstTimeout, flags));
    g_object_class_install_property(objectClass, PROP_LAG,
                                    g_param_spec_uint64("lag", "Lag", "How far behind the clock the filling stays (ns)",
                                                        0, G_MAXUINT64, kDefaultLag, flags));
    g_object_class_install_property(
        objectClass, PROP_MAX_FRAMERATE,
        gst_param_spec_fraction("max-framerate", "Maximum frame rate",
                                "A faster camera is brought down to it, by dropping frames (0/1: no limit)", 0, 1,
                                G_MAXINT, 1, 0, 1, flags));
    g_object_class_install_property(
        objectClass, PROP_ABSENT,
        g_param_spec_boolean("absent", "Absent",
                             "The device is gone: fill in at once, until its next buffer (cleared by it)", FALSE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(objectClass, PROP_CAPS,
                                    g_param_spec_boxed("caps", "Caps", "The format to fill in before the device's own",
                                                       GST_TYPE_CAPS, flags));

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    elementClass->change_state = ChangeState;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Kestrova keep-alive", "Filter",
                                          "Keeps a live stream going while its device sends nothing", "Kestrova");
}

static void kx_keep_alive_init(KxKeepAlive* self)
{
    self->state = new KeepAliveState;
    self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, Chain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    GST_PAD_SET_PROXY_ALLOCATION(self->sinkpad);
    GST_PAD_SET_PROXY_CAPS(self->sinkpad);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    GST_PAD_SET_PROXY_CAPS(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

bool KeepAlive::Register()
{
    static const bool registered = [] {
        GST_DEBUG_CATEGORY_INIT(kx_keepalive_debug, "kxkeepalive", 0, "keeps a live stream going");
        return bool(gst_element_register(nullptr, kFactoryName, GST_RANK_NONE, kx_keep_alive_get_type()));
    }();
    return registered;
}

KeepAlive::Figures KeepAlive::FiguresOf(GstElement* element)
{
    Figures f;
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, kx_keep_alive_get_type()))
        return f;
    const KeepAliveState& st = State(element);
    f.started = st.started;
    f.silent = st.silent;
    f.silences = st.silences;
    f.resumes = st.resumes;
    f.filled = st.filled;
    f.filledFrames = st.filledFrames;
    f.late = st.late;
    f.superseded = st.superseded;
    return f;
}
