// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/AsfWriterBranch.h"

#include "base/Exceptions.h"
#include "media/gst/SharedProbe.h"
#include "media/writer/DiskGuard.h"
#include "media/writer/FileMove.h"
#include "media/writer/FrameRateMeter.h"
#include "media/writer/KeepAlive.h"
#include "media/writer/MuxerOutputFix.h"
#include "media/graph/MediaError.h"
#include "media/graph/StreamEnd.h"
#include "media/writer/RecordingFile.h"
#include "media/writer/SoundLevelMeter.h"
#include "media/writer/TimestampRebase.h"
#include "media/writer/WmaEncoderDelay.h"
#include "media/writer/Wmv2Encoder.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(kx_asfwriter_debug);
#define GST_CAT_DEFAULT kx_asfwriter_debug

namespace asfwriter_detail {

struct Input {
    gst::Pad ghost;
    const char* muxTemplate = nullptr;   // "video_%u" / "audio_%u"
    gst::Pad muxPad;                     // the muxer's pad this input feeds, once attached
    std::vector<gst::Element> elements;  // in stream order, queue first, encoder last
    gst::Element scale;                  // videoscale (video only)
    gst::Element caps;                   // the format the encoder takes
    gst::Element keepAlive;              // keeps the stream going (KeepAlive.h)
    gst::Element encoder;
    // Ends the input behind what it took in: the EOS goes into the input's
    // queue, behind the ghost pad, so that the ghost pad itself never turns
    // EOS and keeps answering GST_FLOW_OK upstream.
    std::shared_ptr<StreamEnd> end;
};

struct SinkWatch {
    std::mutex mutex;
    std::condition_variable arrived;
    bool eos = false;  // guarded by mutex: EOS has reached the file sink's pad
};

}  // namespace asfwriter_detail

namespace {

using asfwriter_detail::Input;
using asfwriter_detail::SinkWatch;
using Clock = std::chrono::steady_clock;

// Everything the branch is made of, checked before anything is built.
const char* const kFactories[] = {
    "queue", "videoscale", "videoconvert", "capsfilter", KeepAlive::kFactoryName,
    Wmv2Encoder::kFactoryName, "audioconvert", "audioresample", "avenc_wmav2", "asfmux", "fdsink",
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
// The video queue absorbs start-up skew of up to a second; a longer stall of
// the encoder, or of the microphone, is taken by the capture buffer in front
// of the writer, so its byte cap stays small (ten 1080p frames). The sound
// has no capture buffer: its queue holds what the microphone records while
// a silent camera is waited for, until the camera's keep-alive fills in
// (KeepAlive.h: at most 2 s, and half a second behind the clock), with room
// to spare (5 s of 48 kHz stereo float is under 2 MB).
constexpr guint64 kVideoQueueTime = GST_SECOND;
constexpr guint64 kAudioQueueTime = 5 * GST_SECOND;
constexpr guint kVideoQueueBytes = 32u << 20;
constexpr guint kAudioQueueBytes = 16u << 20;

// Probe on the file sink's input, on the muxer's streaming thread.
GstPadProbeReturn OnSinkEvent(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
        GST_DEBUG("EOS reached the file sink");
        SinkWatch& watch = gst::Shared<SinkWatch>(data);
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

void SetQueueLimits(const gst::Element& queue, guint64 time, guint bytes)
{
    g_object_set(queue.get(), "max-size-buffers", guint(0), "max-size-bytes", bytes,
                 "max-size-time", time, nullptr);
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
    for (const gst::Element& e : input->elements) {
        GstElementFactory* factory = gst_element_get_factory(e.get());
        const char* kind = factory ? GST_OBJECT_NAME(factory) : "";
        if (g_str_equal(kind, KeepAlive::kFactoryName))
            input->keepAlive = e;
        else if (g_str_equal(kind, "capsfilter"))
            input->caps = e;
        else if (g_str_equal(kind, "videoscale"))
            input->scale = e;
    }

    const gst::Element& queue = input->elements.front();
    gst::Pad queueSink(gst_element_get_static_pad(queue.get(), "sink"), gst::Adopt);
    input->ghost = gst::Pad(gst_ghost_pad_new(ghostName, queueSink.get()), gst::Adopt);
    if (!input->ghost || !gst_element_add_pad(GST_ELEMENT(bin), input->ghost.get())) {
        if (error)
            *error = QStringLiteral("cannot add the pad %1").arg(QString::fromUtf8(ghostName));
        return nullptr;
    }

    gst::Pad encoderSrc(gst_element_get_static_pad(input->encoder.get(), "src"), gst::Adopt);
    TimestampRebase::Install(encoderSrc.get(), std::move(shift));
    input->end = StreamEnd::Install(input->ghost.get(), queueSink.get());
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
    KeepAlive::Register();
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
    // The branch runs as soon as the graph does, without waiting for the
    // file's first bytes: those need both streams, and a camera that never
    // sends would otherwise keep the keep-alive (which fills it in) from
    // ever running.
    g_object_set(sink_.get(), "async", FALSE, nullptr);

    video_ = MakeInput(bin, "video_sink", "video_%u",
                       {{"queue", "video-queue"},
                        {"videoscale", "video-scale"},
                        {"videoconvert", "video-convert"},
                        {"capsfilter", "video-caps"},
                        {KeepAlive::kFactoryName, "video-keepalive"},
                        {Wmv2Encoder::kFactoryName, "video-encoder"}},
                       {kTimeLead, nullptr}, error);
    if (!video_)
        return false;
    SetQueueLimits(video_->elements.front(), kVideoQueueTime, kVideoQueueBytes);
    // Stretch to the profile's frame size instead of adding black borders.
    g_object_set(video_->scale.get(), "add-borders", FALSE, nullptr);
    gst::Pad encoded(gst_element_get_static_pad(video_->encoder.get(), "src"), gst::Adopt);
    gst::AddSharedProbe(encoded.get(), GST_PAD_PROBE_TYPE_BUFFER,
             [](GstPad*, GstPadProbeInfo*, gpointer data) {
                 ++gst::Shared<std::atomic<std::uint64_t>>(data);
                 return GST_PAD_PROBE_OK;
             },
             videoFrames_);

    audio_ = MakeInput(bin, "audio_sink", "audio_%u",
                       {{"queue", "audio-queue"},
                        {"audioconvert", "audio-convert"},
                        {"audioresample", "audio-resample"},
                        {"capsfilter", "audio-caps"},
                        {KeepAlive::kFactoryName, "audio-keepalive"},
                        {"avenc_wmav2", "audio-encoder"}},
                       {kTimeLead, WmaEncoderDelay::ForCaps}, error);
    if (!audio_)
        return false;
    SetQueueLimits(audio_->elements.front(), kAudioQueueTime, kAudioQueueBytes);

    gst::Pad sinkPad(gst_element_get_static_pad(sink_.get(), "sink"), gst::Adopt);
    gst::AddSharedProbe(sinkPad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnSinkEvent, watch_);
    gst::AddSharedProbe(sinkPad.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
             [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                 const gsize bytes = (info->type & GST_PAD_PROBE_TYPE_BUFFER)
                                         ? gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info))
                                         : gst_buffer_list_calculate_size(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
                 gst::Shared<std::atomic<std::uint64_t>>(data) += bytes;
                 return GST_PAD_PROBE_OK;
             },
             bytesWritten_);
    guard_ = DiskGuard::Install(sinkPad.get());
    gst::Pad sound(gst_element_get_static_pad(audio_->caps.get(), "src"), gst::Adopt);
    soundLevels_ = SoundLevelMeter::Install(sound.get());
    gst::Pad picture(gst_element_get_static_pad(video_->caps.get(), "src"), gst::Adopt);
    frameRate_ = FrameRateMeter::Install(picture.get());

    output_ = MuxerOutputFix::Install(mux_.get());
    return true;
}

GstElement* AsfWriterBranch::Element() const
{
    return bin_.get();
}

KeepAlive::Figures AsfWriterBranch::VideoKeepAlive() const
{
    return video_ ? KeepAlive::FiguresOf(video_->keepAlive.get()) : KeepAlive::Figures{};
}

KeepAlive::Figures AsfWriterBranch::AudioKeepAlive() const
{
    return audio_ ? KeepAlive::FiguresOf(audio_->keepAlive.get()) : KeepAlive::Figures{};
}

void AsfWriterBranch::DeviceGone(bool video)
{
    const auto& input = video ? video_ : audio_;
    if (input && input->keepAlive)
        g_object_set(input->keepAlive.get(), "absent", TRUE, nullptr);
}

std::uint64_t AsfWriterBranch::BytesWritten() const
{
    return *bytesWritten_;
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
                                           nullptr),
                       gst::Adopt);
        g_object_set(video_->caps.get(), "caps", caps.get(), nullptr);
        g_object_set(video_->encoder.get(), "bitrate", e.videoBitrate, "keyframe-spacing",
                     guint64(e.keyFrameSpacingMs) * GST_MSECOND, nullptr);
        // A silent camera is filled in at the profile's rate with its own
        // picture size; a camera slower than one frame in a quarter of the
        // timeout is not silent between its frames.
        const int fillNum = limited ? e.frameRateNum : 30, fillDen = limited ? e.frameRateDen : 1;
        gst::Caps fill(gst_caps_new_simple("video/x-raw",
                                           "format", G_TYPE_STRING, "I420",
                                           "width", G_TYPE_INT, e.width,
                                           "height", G_TYPE_INT, e.height,
                                           "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                           "framerate", GST_TYPE_FRACTION, fillNum, fillDen,
                                           nullptr),
                       gst::Adopt);
        const GstClockTime period = gst_util_uint64_scale(GST_SECOND, guint64(fillDen), guint64(fillNum));
        // A camera faster than the profile's rate is brought down to it
        // there too; frames are never duplicated to make up a rate.
        g_object_set(video_->keepAlive.get(), "caps", fill.get(), "timeout",
                     std::max<GstClockTime>(KeepAlive::kTimeout, KeepAlive::kFramesOfTimeout * period), "max-framerate",
                     limited ? e.frameRateNum : 0, limited ? e.frameRateDen : 1, nullptr);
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
        g_object_set(audio_->keepAlive.get(), "caps", caps.get(), nullptr);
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
    *bytesWritten_ = 0;
    if (soundLevels_)
        soundLevels_->Reset();
    if (frameRate_)
        frameRate_->Reset();
    {
        std::lock_guard<std::mutex> lock(watch_->mutex);
        watch_->eos = false;
    }
    for (Input* input : {video_.get(), audio_.get()}) {
        if (input)
            input->end->Reset();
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
            if (slot == &audio_)
                soundLevels_.reset();
            else
                frameRate_.reset();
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
    move_.reset();
    moving_.reset();
    file_.reset();
    HRESULT hr = S_OK;
    file_ = RecordingFile::Create(fileName_, &hr, error);
    if (!file_)
        return hr;
    // A disk without room for the file's start is refused now: the file
    // made for it goes again, and a file that was there keeps its bytes.
    if (!DiskGuard::RoomToStart(file_->Descriptor())) {
        file_.reset();
        if (error)
            *error = QStringLiteral("ディスクがいっぱいです: %1").arg(fileName_);
        return HR_DISK_FULL;
    }
    g_object_set(sink_.get(), "fd", file_->Descriptor(), nullptr);
    guard_->Watch(file_->Descriptor());
    output_->Begin(encoding_);
    return S_OK;
}

int AsfWriterBranch::FileDescriptor() const
{
    return file_ ? file_->Descriptor() : -1;
}

QString AsfWriterBranch::FilePath() const
{
    return file_ ? file_->Path() : fileName_;
}

FileNews AsfWriterBranch::LookAfterFile()
{
    FileNews news;
    if (!file_)
        return news;
    news.from = file_->Path();
    if (move_) {
        const FileMove::State state = move_->Now();
        if (state == FileMove::State::Copying)
            return news;
        news.path = moving_->Path();
        if (state == FileMove::State::Done) {
            news.kind = FileNews::Kind::Saved;
            file_->MovedTo(news.path, true);
        } else {
            news.kind = FileNews::Kind::NotSaved;
            news.error = move_->Error();
            // Half a take is no file to leave behind.
            ::unlink(QFile::encodeName(news.path).constData());
        }
        move_.reset();
        moving_.reset();
        return news;
    }
    switch (file_->Look(&news.path)) {
    case RecordingFile::Whereabouts::AtPath:
        break;
    case RecordingFile::Whereabouts::Moved:
        news.kind = FileNews::Kind::Moved;
        file_->MovedTo(news.path, false);
        break;
    case RecordingFile::Whereabouts::Gone:
        news.kind = FileNews::Kind::Lost;
        news.path.clear();
        news.folderGone = !QFileInfo(QFileInfo(news.from).absolutePath()).isDir();
        break;
    }
    return news;
}

QString AsfWriterBranch::SaveInto(const QStringList& places, int* error)
{
    int why = ENOENT;
    struct stat held {};
    if (!file_ || move_ || ::fstat(file_->Descriptor(), &held) != 0) {
        if (error)
            *error = file_ && !move_ ? errno : EBUSY;
        return {};
    }
    gst::Pad sinkPad(gst_element_get_static_pad(sink_.get(), "sink"), gst::Adopt);
    for (const QString& place : places) {
        // Room for the take so far, and for what the disk guard keeps.
        struct statvfs fs {};
        const QByteArray folder = QFile::encodeName(QFileInfo(place).absolutePath());
        if (::statvfs(folder.constData(), &fs) != 0) {
            why = errno;
            continue;
        }
        if (gint64(fs.f_bavail) * gint64(fs.f_frsize) < gint64(held.st_size) + DiskGuard::kReserveBytes) {
            why = ENOSPC;
            continue;
        }
        std::unique_ptr<RecordingFile> file = RecordingFile::CreateNew(place, &why);
        if (!file)
            continue;
        moving_ = std::move(file);
        move_ = FileMove::Begin(sinkPad.get(), file_->Descriptor(), moving_->Descriptor());
        return place;
    }
    if (error)
        *error = why;
    return {};
}

void AsfWriterBranch::CompleteMove()
{
    if (move_)
        move_->Complete();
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
    input->end->Begin();
}

bool AsfWriterBranch::AwaitFinish() const
{
    if (finished_ || (!video_ && !audio_))
        return false;
    // Both inputs ended earlier (their sources failed): the file has had its
    // end already, and no other EOS will come.
    if (EndReached())
        return false;
    GstState current = GST_STATE_VOID_PENDING;
    gst_element_get_state(bin_.get(), &current, nullptr, 0);
    return current == GST_STATE_PLAYING;
}

bool AsfWriterBranch::BeginFinish()
{
    if (!AwaitFinish())
        return false;
    for (Input* input : {video_.get(), audio_.get()}) {
        if (input)
            input->end->Begin();
    }
    return true;
}

bool AsfWriterBranch::EndReached() const
{
    std::lock_guard<std::mutex> lock(watch_->mutex);
    return watch_->eos;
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
            input->end->Begin();
    }
    {
        std::unique_lock<std::mutex> lock(watch_->mutex);
        if (!watch_->arrived.wait_until(lock, deadline, [this] { return watch_->eos; })) {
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
