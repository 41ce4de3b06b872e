#include "media/writer/AsfWriterBranch.h"

#include "base/Exceptions.h"
#include "media/writer/DiskGuard.h"
#include "media/writer/MuxerOutputFix.h"
#include "media/graph/MediaError.h"
#include "media/writer/RecordingFile.h"
#include "media/writer/TimestampRebase.h"
#include "media/writer/WmaEncoderDelay.h"
#include "media/writer/Wmv2Encoder.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(kx_asfwriter_debug);
#define GST_CAT_DEFAULT kx_asfwriter_debug

namespace asfwriter_detail {

// What the owner and the probe on an input's ghost pad share.
struct Gate {
    // The input queue's sink pad: the input's EOS is sent there, behind the
    // ghost pad, so that the ghost pad itself never turns EOS and keeps
    // answering GST_FLOW_OK upstream. Set once while building.
    gst::Pad queueSink;
    // Set by the owner when the input is to end; read by the probe.
    std::atomic<bool> ending{false};
    // The input's EOS has gone into the queue. Changed only while holding the
    // ghost pad's stream lock, so that no buffer can slip in behind it.
    std::atomic<bool> eosSent{false};
};

// The profile's frame rate limit, shared with the probe that applies it.
struct RateLimit {
    std::atomic<int> num{0};  // 0: no limit
    std::atomic<int> den{1};
};

struct Input {
    gst::Pad ghost;
    const char* muxTemplate = nullptr;   // "video_%u" / "audio_%u"
    gst::Pad muxPad;                     // the muxer's pad this input feeds, once attached
    std::vector<gst::Element> elements;  // in stream order, queue first, encoder last
    gst::Element rate;                   // videorate (video only)
    std::shared_ptr<RateLimit> limit = std::make_shared<RateLimit>();  // video only
    gst::Element caps;                   // the capsfilter before the encoder
    gst::Element encoder;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

struct SinkWatch {
    std::mutex mutex;
    std::condition_variable arrived;
    bool eos = false;  // guarded by mutex: EOS has reached the file sink's pad
};

}  // namespace asfwriter_detail

namespace {

using asfwriter_detail::Gate;
using asfwriter_detail::Input;
using asfwriter_detail::RateLimit;
using asfwriter_detail::SinkWatch;
using Clock = std::chrono::steady_clock;

// Everything the branch is made of, checked before anything is built.
const char* const kFactories[] = {
    "queue", "videorate", "videoscale", "videoconvert", "capsfilter", Wmv2Encoder::kFactoryName,
    "audioconvert", "audioresample", "avenc_wmav2", "asfmux", "fdsink",
};

// The encoder refuses bitrates below 24 kbit/s (caps are then not
// negotiated); 256 kbit/s is the highest rate it is known to accept.
constexpr int kMinAudioBitrate = 24000;
constexpr int kMaxAudioBitrate = 256000;
// avenc_wmav2 takes at most 48 kHz; 8 kHz is the lowest rate the encoder
// and the container were tried with.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 48000;

// Input queues. Normally they hold a few buffers: the encoders run faster
// than real time and the muxer waits only for the other stream's next buffer.
// They absorb start-up skew of up to a second; a longer stall of the encoder
// is taken by the capture buffer in front of the writer, so the video queue's
// byte cap stays small (ten 1080p frames).
constexpr guint64 kQueueTime = GST_SECOND;
constexpr guint kVideoQueueBytes = 32u << 20;
constexpr guint kAudioQueueBytes = 16u << 20;

// How often Finish() looks again at an input whose streaming thread is busy.
constexpr std::chrono::milliseconds kPollInterval{5};

// Installs `callback` on `pad` with a reference to `state`, dropped when the
// probe goes away.
template <typename T>
gulong AddProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback,
                const std::shared_ptr<T>& state)
{
    return gst_pad_add_probe(pad, mask, callback, new std::shared_ptr<T>(state),
                             [](gpointer p) { delete static_cast<std::shared_ptr<T>*>(p); });
}

template <typename T>
T& ProbeState(gpointer data)
{
    return **static_cast<std::shared_ptr<T>*>(data);
}

// videorate's own limit is whole frames per second; the caps after it hold
// the exact fraction.
int MaxRate(const RateLimit& limit)
{
    const int num = limit.num, den = limit.den;
    return num > 0 && den > 0 ? (num + den - 1) / den : G_MAXINT;
}

// On the caps of the camera's stream: no limit for a camera at or below the
// profile's rate, the profile's rate for a faster one (or one of unknown rate).
GstPadProbeReturn ApplyRateLimit(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    const RateLimit& limit = ProbeState<RateLimit>(data);
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    int num = 0, den = 1;
    const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool known = s && gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0;
    const int ln = limit.num, ld = limit.den;
    const bool within = ln <= 0 || (known && int64_t(num) * ld <= int64_t(ln) * den);
    gst::Element rate(gst_pad_get_parent_element(pad), gst::Adopt);
    if (rate)
        g_object_set(rate.get(), "max-rate", within ? G_MAXINT : MaxRate(limit), nullptr);
    return GST_PAD_PROBE_OK;
}

// Sends the input's EOS into its queue unless that happened already. The
// caller holds the ghost pad's stream lock (a probe on it, or TrySendEos).
void SendEosLocked(Gate& gate)
{
    if (gate.eosSent.exchange(true))
        return;
    GST_DEBUG_OBJECT(gate.queueSink.get(), "sending the input's EOS");
    gst::Event eos(gst_event_new_eos(), gst::Adopt);
    if (!gst_pad_send_event(gate.queueSink.get(), eos.release()))
        GST_WARNING_OBJECT(gate.queueSink.get(), "the input queue refused EOS");
}

// Sends the input's EOS from the owner's thread if no streaming thread is
// inside the input right now. If one is (pushing, or blocked in a full
// queue), the probe sends the EOS with its next buffer, or a later call here
// succeeds; waiting for the lock instead could deadlock against the muxer.
void TrySendEos(Input& input)
{
    Gate& gate = *input.gate;
    if (gate.eosSent)
        return;
    GstPad* ghost = input.ghost.get();
    if (!GST_PAD_STREAM_TRYLOCK(ghost))
        return;
    SendEosLocked(gate);
    GST_PAD_STREAM_UNLOCK(ghost);
}

// Sends the EOS that EndInput could not, once the pad that feeds the input
// is idle: its push into the input has returned, and pushes wait while this
// runs. An input ended because its source died may never see another buffer
// to carry the EOS. A sink pad has no idle moments of its own (GStreamer
// reports them for the pushing side only), so the probe sits on the feeding
// pad; on an input without one, on the input itself.
GstPadProbeReturn OnInputIdle(GstPad* pad, GstPadProbeInfo*, gpointer data)
{
    Gate& gate = ProbeState<Gate>(data);
    if (gate.eosSent)
        return GST_PAD_PROBE_REMOVE;
    gst::Pad peer(GST_PAD_IS_SRC(pad) ? gst_pad_get_peer(pad) : nullptr, gst::Adopt);
    GstPad* input = peer ? peer.get() : pad;
    if (!GST_PAD_STREAM_TRYLOCK(input))
        return GST_PAD_PROBE_OK;  // busy again: at its next idle moment
    SendEosLocked(gate);
    GST_PAD_STREAM_UNLOCK(input);
    return GST_PAD_PROBE_REMOVE;
}

// Probe on an input's ghost pad, on upstream's streaming thread.
GstPadProbeReturn OnInputData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Gate& gate = ProbeState<Gate>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        // Out-of-band events carry no data and hold no stream lock.
        if (!GST_EVENT_IS_SERIALIZED(event) || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            return GST_PAD_PROBE_OK;
        if (!gate.ending) {
            if (GST_EVENT_TYPE(event) == GST_EVENT_EOS)
                gate.eosSent = true;  // upstream ended by itself
            return GST_PAD_PROBE_OK;
        }
    } else if (!gate.ending) {
        return GST_PAD_PROBE_OK;
    }
    SendEosLocked(gate);
    return GST_PAD_PROBE_DROP;
}

// Probe on the file sink's input, on the muxer's streaming thread.
GstPadProbeReturn OnSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        GST_DEBUG("EOS reached the file sink");
        SinkWatch& watch = ProbeState<SinkWatch>(data);
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.eos = true;
        watch.arrived.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

QString ElementName(const gst::Element& e)
{
    gst::String name(gst_element_get_name(e.get()));
    return QString::fromUtf8(name.get());
}

bool Link(const gst::Element& from, const gst::Element& to, QString* error)
{
    if (gst_element_link(from.get(), to.get()))
        return true;
    if (error)
        *error = QStringLiteral("cannot link %1 to %2").arg(ElementName(from), ElementName(to));
    return false;
}

void SetQueueLimits(const gst::Element& queue, guint bytes)
{
    g_object_set(queue.get(), "max-size-buffers", guint(0), "max-size-bytes", bytes,
                 "max-size-time", kQueueTime, nullptr);
}

struct Step {
    const char* factory;
    const char* name;
};

// Makes the elements of one input in `bin`, linked in order, and its ghost
// sink pad `ghostName`. The input is attached to the muxer later (Attach).
std::unique_ptr<Input> MakeInput(GstBin* bin, const char* ghostName, const char* muxTemplate,
                                 std::initializer_list<Step> chain, TimestampRebase::Shift shift, QString* error)
{
    auto input = std::make_unique<Input>();
    input->muxTemplate = muxTemplate;
    for (const Step& step : chain) {
        gst::Element e = gst::Make(step.factory, step.name);
        if (!e || !gst_bin_add(bin, e.get())) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(QString::fromUtf8(step.factory));
            return nullptr;
        }
        if (!input->elements.empty() && !Link(input->elements.back(), e, error))
            return nullptr;
        input->elements.push_back(std::move(e));
    }
    input->encoder = input->elements.back();
    input->caps = input->elements[input->elements.size() - 2];

    const gst::Element& queue = input->elements.front();
    input->gate->queueSink = gst::Pad(gst_element_get_static_pad(queue.get(), "sink"), gst::Adopt);
    input->ghost = gst::Pad(gst_ghost_pad_new(ghostName, input->gate->queueSink.get()), gst::Adopt);
    if (!input->ghost || !gst_element_add_pad(GST_ELEMENT(bin), input->ghost.get())) {
        if (error)
            *error = QStringLiteral("cannot add the pad %1").arg(QString::fromUtf8(ghostName));
        return nullptr;
    }

    gst::Pad encoderSrc(gst_element_get_static_pad(input->encoder.get(), "src"), gst::Adopt);
    TimestampRebase::Install(encoderSrc.get(), std::move(shift));
    AddProbe(input->ghost.get(), GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, OnInputData, input->gate);
    return input;
}

// Links the input's encoder to a new muxer pad. asfmux cannot take a pad back
// (it has no release handler: a released pad stays in its collection and the
// muxer waits for it forever), so pads are requested only for inputs that
// will carry data.
bool Attach(Input& input, const gst::Element& mux, QString* error)
{
    if (input.muxPad)
        return true;
    input.muxPad = gst::Pad(gst_element_request_pad_simple(mux.get(), input.muxTemplate), gst::Adopt);
    gst::Pad encoderSrc(gst_element_get_static_pad(input.encoder.get(), "src"), gst::Adopt);
    if (!input.muxPad || gst_pad_link(encoderSrc.get(), input.muxPad.get()) != GST_PAD_LINK_OK) {
        if (error)
            *error = QStringLiteral("cannot link %1 to the muxer").arg(ElementName(input.encoder));
        return false;
    }
    return true;
}

// Every stream is moved on by this much before the muxer, so that the WMA
// encoder's delay can be taken off the sound without going below 0
// (TimestampRebase.h); the output rewrite starts the file's times at the
// earliest of them. Longer than the delay at any rate the encoder takes
// (2048 samples at 8 kHz is 256 ms; it uses at most 512 there).
constexpr GstClockTime kTimeLead = 300 * GST_MSECOND;

AsfEncoding Normalised(AsfEncoding e)
{
    const AsfEncoding defaults;
    // The WMV2 encoder refuses odd widths.
    e.width = std::max(2, e.width & ~1);
    e.height = std::max(2, e.height);
    if (e.frameRateNum <= 0 || e.frameRateDen <= 0) {
        e.frameRateNum = 0;  // no limit
        e.frameRateDen = 1;
    }
    if (e.videoBitrate <= 0)
        e.videoBitrate = defaults.videoBitrate;
    e.keyFrameSpacingMs = std::max(0, e.keyFrameSpacingMs);
    e.sampleRate = std::clamp(e.sampleRate, kMinSampleRate, kMaxSampleRate);
    e.channels = std::clamp(e.channels, 1, 2);
    // The WMA2 encoder refuses less than 24 kbit/s.
    e.audioBitrate = std::clamp(e.audioBitrate, kMinAudioBitrate, kMaxAudioBitrate);
    return e;
}

}  // namespace

AsfWriterBranch::AsfWriterBranch()
    : watch_(std::make_shared<SinkWatch>())
{
}

AsfWriterBranch::~AsfWriterBranch() = default;

std::unique_ptr<AsfWriterBranch> AsfWriterBranch::Create(QString* error)
{
    static const bool debugReady = [] {
        GST_DEBUG_CATEGORY_INIT(kx_asfwriter_debug, "kxasfwriter", 0, "ASF file writer branch");
        return true;
    }();
    (void)debugReady;
    Wmv2Encoder::Register();
    QStringList missing;
    for (const char* factory : kFactories) {
        if (!gst::HasFactory(factory))
            missing << QString::fromUtf8(factory);
    }
    if (!missing.isEmpty()) {
        if (error)
            *error = QStringLiteral("GStreamer elements not installed: %1").arg(missing.join(QStringLiteral(", ")));
        return nullptr;
    }
    std::unique_ptr<AsfWriterBranch> branch(new AsfWriterBranch);
    if (!branch->Build(error))
        return nullptr;
    branch->Configure(AsfEncoding{});
    return branch;
}

bool AsfWriterBranch::Build(QString* error)
{
    bin_ = gst::Element(gst_bin_new(nullptr), gst::Adopt);
    GstBin* bin = GST_BIN(bin_.get());
    mux_ = gst::Make("asfmux", "mux");
    // The writer opens the file itself (RecordingFile.h): the sink writes into
    // its descriptor, unbuffered, and seeks in it for the header's rewrite.
    sink_ = gst::Make("fdsink", "file");
    if (!mux_ || !sink_ || !gst_bin_add(bin, mux_.get()) || !gst_bin_add(bin, sink_.get())) {
        if (error)
            *error = QStringLiteral("cannot create the muxer and the file sink");
        return false;
    }
    if (!Link(mux_, sink_, error))
        return false;

    video_ = MakeInput(bin, "video_sink", "video_%u",
                       {{"queue", "video-queue"},
                        {"videorate", "video-rate"},
                        {"videoscale", "video-scale"},
                        {"videoconvert", "video-convert"},
                        {"capsfilter", "video-caps"},
                        {Wmv2Encoder::kFactoryName, "video-encoder"}},
                       {kTimeLead, nullptr}, error);
    if (!video_)
        return false;
    video_->rate = video_->elements[1];
    SetQueueLimits(video_->elements.front(), kVideoQueueBytes);
    // Drop only: a slow camera is not padded up with copies of frames.
    g_object_set(video_->rate.get(), "drop-only", TRUE, nullptr);
    // Frames are dropped only from a camera whose rate is above the profile's.
    // A camera at or below it keeps every frame, however its timestamps
    // jitter (those of a PipeWire or V4L2 camera do, by a few milliseconds,
    // which videorate would take for frames in excess).
    gst::Pad rateSink(gst_element_get_static_pad(video_->rate.get(), "sink"), gst::Adopt);
    AddProbe(rateSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, ApplyRateLimit, video_->limit);
    // Stretch to the profile's frame size instead of adding black borders.
    g_object_set(video_->elements[2].get(), "add-borders", FALSE, nullptr);
    gst::Pad encoded(gst_element_get_static_pad(video_->encoder.get(), "src"), gst::Adopt);
    AddProbe(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
             [](GstPad*, GstPadProbeInfo*, gpointer data) {
                 ++ProbeState<std::atomic<std::uint64_t>>(data);
                 return GST_PAD_PROBE_OK;
             },
             videoFrames_);

    audio_ = MakeInput(bin, "audio_sink", "audio_%u",
                       {{"queue", "audio-queue"},
                        {"audioconvert", "audio-convert"},
                        {"audioresample", "audio-resample"},
                        {"capsfilter", "audio-caps"},
                        {"avenc_wmav2", "audio-encoder"}},
                       {kTimeLead, WmaEncoderDelay::ForCaps}, error);
    if (!audio_)
        return false;
    SetQueueLimits(audio_->elements.front(), kAudioQueueBytes);

    gst::Pad sinkPad(gst_element_get_static_pad(sink_.get(), "sink"), gst::Adopt);
    AddProbe(sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnSinkEvent, watch_);
    guard_ = DiskGuard::Install(sinkPad.get());

    output_ = MuxerOutputFix::Install(mux_.get());
    return true;
}

GstElement* AsfWriterBranch::Element() const
{
    return bin_.get();
}

GstPad* AsfWriterBranch::VideoSink() const
{
    return video_ ? video_->ghost.get() : nullptr;
}

GstPad* AsfWriterBranch::AudioSink() const
{
    return audio_ ? audio_->ghost.get() : nullptr;
}

void AsfWriterBranch::Configure(const AsfEncoding& encoding)
{
    encoding_ = Normalised(encoding);
    const AsfEncoding& e = encoding_;
    if (video_) {
        const bool limited = e.frameRateNum > 0;
        gst::Caps caps(gst_caps_new_simple("video/x-raw",
                                           "format", G_TYPE_STRING, "I420",
                                           "width", G_TYPE_INT, e.width,
                                           "height", G_TYPE_INT, e.height,
                                           "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                           "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                                           limited ? e.frameRateNum : G_MAXINT,
                                           limited ? e.frameRateDen : 1,
                                           nullptr),
                       gst::Adopt);
        g_object_set(video_->caps.get(), "caps", caps.get(), nullptr);
        // videorate's own limit is whole frames per second; the caps above
        // hold the exact fraction.
        video_->limit->num = limited ? e.frameRateNum : 0;
        video_->limit->den = limited ? e.frameRateDen : 1;
        g_object_set(video_->rate.get(), "max-rate", MaxRate(*video_->limit), nullptr);
        g_object_set(video_->encoder.get(), "bitrate", e.videoBitrate, "keyframe-spacing",
                     guint64(e.keyFrameSpacingMs) * GST_MSECOND, nullptr);
    }
    if (audio_) {
        gst::Caps caps(gst_caps_new_simple("audio/x-raw",
                                           "format", G_TYPE_STRING, "F32LE",
                                           "layout", G_TYPE_STRING, "interleaved",
                                           "rate", G_TYPE_INT, e.sampleRate,
                                           "channels", G_TYPE_INT, e.channels,
                                           nullptr),
                       gst::Adopt);
        g_object_set(audio_->caps.get(), "caps", caps.get(), nullptr);
        g_object_set(audio_->encoder.get(), "bitrate", e.audioBitrate, nullptr);
    }
}

void AsfWriterBranch::SetFileName(const QString& path)
{
    fileName_ = path;
}

bool AsfWriterBranch::DiskFull() const
{
    return guard_->Full();
}

HRESULT AsfWriterBranch::PrepareToRun(QString* error)
{
    finished_ = false;
    *videoFrames_ = 0;
    {
        std::lock_guard<std::mutex> lock(watch_->mutex);
        watch_->eos = false;
    }
    for (Input* input : {video_.get(), audio_.get()}) {
        if (input) {
            input->gate->ending = false;
            input->gate->eosSent = false;
        }
    }
    if (fileName_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no output file name is set");
        return E_INVALIDARG;
    }
    for (std::unique_ptr<Input>* slot : {&video_, &audio_}) {
        Input* input = slot->get();
        if (!input)
            continue;
        if (gst_pad_is_linked(input->ghost.get())) {
            if (!Attach(*input, mux_, error))
                return E_FAIL;
        } else if (input->muxPad) {
            if (error)
                *error = QStringLiteral("an input of the file writer that was recorded before is no longer connected");
            return E_UNEXPECTED;
        } else {
            RemoveInput(*input);
            slot->reset();
        }
    }
    if (!video_ && !audio_) {
        if (error)
            *error = QStringLiteral("neither the video nor the audio input of the file writer is connected");
        return E_UNEXPECTED;
    }
    // A new file for each run; the previous one is closed (and unlocked) first.
    guard_->Watch(-1);
    file_.reset();
    HRESULT hr = S_OK;
    file_ = RecordingFile::Create(fileName_, &hr, error);
    if (!file_)
        return hr;
    g_object_set(sink_.get(), "fd", file_->Descriptor(), nullptr);
    guard_->Watch(file_->Descriptor());
    output_->Begin(encoding_);
    return S_OK;
}

int AsfWriterBranch::FileDescriptor() const
{
    return file_ ? file_->Descriptor() : -1;
}

void AsfWriterBranch::RemoveInput(Input& input)
{
    GST_DEBUG_OBJECT(input.ghost.get(), "removing the unlinked input");
    for (const gst::Element& e : input.elements)
        gst_element_set_state(e.get(), GST_STATE_NULL);
    gst_element_remove_pad(bin_.get(), input.ghost.get());
    for (const gst::Element& e : input.elements)
        gst_bin_remove(GST_BIN(bin_.get()), e.get());
}

AsfWriterBranch::Input* AsfWriterBranch::FindInput(GstPad* sinkPad) const
{
    for (Input* input : {video_.get(), audio_.get()}) {
        if (input && sinkPad && input->ghost.get() == sinkPad)
            return input;
    }
    return nullptr;
}

void AsfWriterBranch::EndInput(GstPad* sinkPad)
{
    Input* input = FindInput(sinkPad);
    KX_ASSERT(input, QStringLiteral("EndInput: not an input of this file writer"));
    input->gate->ending = true;
    TrySendEos(*input);
    if (!input->gate->eosSent) {
        gst::Pad feeder(gst_pad_get_peer(input->ghost.get()), gst::Adopt);
        AddProbe(feeder ? feeder.get() : input->ghost.get(), GST_PAD_PROBE_TYPE_IDLE, OnInputIdle, input->gate);
    }
}

bool AsfWriterBranch::BeginFinish()
{
    if (finished_ || (!video_ && !audio_))
        return false;
    {
        // Both inputs ended earlier (their sources failed): the file has had
        // its end already, and no other EOS will come.
        std::lock_guard<std::mutex> lock(watch_->mutex);
        if (watch_->eos)
            return false;
    }
    GstState current = GST_STATE_VOID_PENDING;
    gst_element_get_state(bin_.get(), &current, nullptr, 0);
    if (current != GST_STATE_PLAYING)
        return false;
    for (Input* input : {video_.get(), audio_.get()}) {
        if (input && !input->gate->ending)
            EndInput(input->ghost.get());
    }
    return true;
}

bool AsfWriterBranch::Finish(std::chrono::milliseconds timeout)
{
    if (finished_)
        return true;
    const auto deadline = Clock::now() + timeout;
    if (!video_ && !audio_)
        return false;
    GstState current = GST_STATE_VOID_PENDING;
    gst_element_get_state(bin_.get(), &current, nullptr, 0);
    if (current != GST_STATE_PLAYING) {
        GST_INFO_OBJECT(bin_.get(), "not finishing: the branch is in %s", gst_element_state_get_name(current));
        return false;
    }

    for (Input* input : {video_.get(), audio_.get()}) {
        if (input)
            input->gate->ending = true;
    }
    for (;;) {
        for (Input* input : {video_.get(), audio_.get()}) {
            if (input)
                TrySendEos(*input);
        }
        const auto now = Clock::now();
        std::unique_lock<std::mutex> lock(watch_->mutex);
        if (watch_->arrived.wait_until(lock, std::min(now + kPollInterval, deadline), [this] { return watch_->eos; }))
            break;
        if (Clock::now() >= deadline) {
            GST_WARNING_OBJECT(bin_.get(), "EOS did not reach the file within the timeout");
            return false;
        }
    }
    finished_ = WaitForSinkDone(deadline);
    GST_DEBUG_OBJECT(bin_.get(), "file %s", finished_ ? "finished" : "not flushed in time");
    return finished_;
}

// The probe saw EOS arrive at the file sink, under the pad's stream lock; once
// that lock is free the sink has handled the EOS and written the file.
bool AsfWriterBranch::WaitForSinkDone(Clock::time_point deadline)
{
    gst::Pad pad(gst_element_get_static_pad(sink_.get(), "sink"), gst::Adopt);
    for (;;) {
        if (GST_PAD_STREAM_TRYLOCK(pad.get())) {
            GST_PAD_STREAM_UNLOCK(pad.get());
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
