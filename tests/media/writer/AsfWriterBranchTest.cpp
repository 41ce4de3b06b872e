// SPDX-License-Identifier: GPL-3.0-or-later
// The ASF writer branch, run for real: live test sources through tees into the
// branch, a file on disk, read back by ffprobe/ffmpeg and by GStreamer's
// asfdemux.
#include "media/writer/AsfWriterBranch.h"

#include "base/Exceptions.h"
#include "media/gst/GstPtr.h"
#include "media/graph/MediaError.h"
#include "media/writer/TimestampRebase.h"
#include "tests/support/CpuTime.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PadTally.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Reading the container's own structure: packet size, data packets, index.

struct AsfLayout {
    QString problem;          // empty when the layout reads as expected
    quint32 packetSize = 0;   // from the file properties object
    quint64 declaredPackets = 0;  // from the data object header
    quint64 packets = 0;      // data packets found
    bool hasSimpleIndex = false;
};

// GUIDs as they are stored in the file.
const QByteArray kFilePropertiesGuid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray kDataObjectGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
const QByteArray kSimpleIndexGuid = QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb");

quint64 ReadLe(const QByteArray& d, qint64 at, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(d[int(at + i)]);
    return v;
}

// Walks the data packets the way a reader does: each one must carry error
// correction data and declare a packet length that is absent or the full
// packet size, and padding that fits in it.
AsfLayout ReadAsfLayout(const QString& path)
{
    AsfLayout layout;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        layout.problem = QStringLiteral("cannot open");
        return layout;
    }
    const QByteArray d = file.readAll();
    const qint64 props = d.indexOf(kFilePropertiesGuid);
    const qint64 data = d.indexOf(kDataObjectGuid);
    if (props < 0 || data < 0 || props + 104 > d.size() || data + 50 > d.size()) {
        layout.problem = QStringLiteral("no file properties or data object");
        return layout;
    }
    layout.packetSize = quint32(ReadLe(d, props + 92, 4));
    const quint64 dataSize = ReadLe(d, data + 16, 8);
    layout.declaredPackets = ReadLe(d, data + 40, 8);
    if (layout.packetSize == 0 || layout.packetSize != ReadLe(d, props + 96, 4)) {
        layout.problem = QStringLiteral("packets are not of one fixed size");
        return layout;
    }
    auto field = [&](qint64& at, int type) -> quint64 {
        const int bytes = type == 3 ? 4 : type;  // 0 none, 1 byte, 2 word, 3 dword
        const quint64 v = bytes ? ReadLe(d, at, bytes) : 0;
        at += bytes;
        return v;
    };
    qint64 at = data + 50;
    const qint64 end = data + qint64(dataSize);
    for (; at + layout.packetSize <= end; at += layout.packetSize, ++layout.packets) {
        qint64 p = at;
        // Two bytes of error correction data first, as players expect.
        if (quint8(d[int(p)]) != 0x82) {
            layout.problem = QStringLiteral("packet %1 has no error correction data").arg(layout.packets);
            return layout;
        }
        p += 3;
        const quint8 flags = quint8(d[int(p++)]);
        ++p;  // property flags
        const int lengthType = (flags >> 5) & 3;
        const quint64 length = field(p, lengthType);
        field(p, (flags >> 1) & 3);  // sequence
        const quint64 padding = field(p, (flags >> 3) & 3);
        if (lengthType != 0 && length != layout.packetSize) {
            layout.problem = QStringLiteral("packet %1 declares length %2 of %3 (padding %4)")
                                 .arg(layout.packets).arg(length).arg(layout.packetSize).arg(padding);
            return layout;
        }
        if (padding >= layout.packetSize) {
            layout.problem = QStringLiteral("packet %1 has padding %2").arg(layout.packets).arg(padding);
            return layout;
        }
    }
    layout.hasSimpleIndex = end + 16 <= d.size() && d.mid(int(end), 16) == kSimpleIndexGuid;
    return layout;
}

// ---------------------------------------------------------------------------
// Reading files back with GStreamer: filesrc ! asfdemux ! decoders ! fakesinks.

struct GstDecoded {
    bool reachedEos = false;
    QString error;
    int videoFrames = 0;
    int audioBuffers = 0;
};

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer counter)
{
    ++*static_cast<std::atomic<int>*>(counter);
    return GST_PAD_PROBE_OK;
}

GstDecoded DecodeWithAsfdemux(const QString& path, bool video, bool audio)
{
    QString description = QStringLiteral("filesrc location=\"%1\" ! asfdemux name=d ").arg(path);
    if (video)
        description += QStringLiteral("d.video_0 ! queue ! avdec_wmv2 ! fakesink name=vsink ");
    if (audio)
        description += QStringLiteral("d.audio_0 ! queue ! avdec_wmav2 ! fakesink name=asink ");

    GstDecoded result;
    GError* rawError = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &rawError), gst::Adopt);
    gst::Error parseError(rawError);
    if (!pipeline) {
        result.error = QString::fromUtf8(parseError ? parseError->message : "parse failed");
        return result;
    }
    std::atomic<int> videoFrames{0};
    std::atomic<int> audioBuffers{0};
    const std::pair<const char*, std::atomic<int>*> sinks[] = {{"vsink", &videoFrames}, {"asink", &audioBuffers}};
    for (const auto& [name, counter] : sinks) {
        gst::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), name), gst::Adopt);
        if (!sink)
            continue;
        gst::Pad pad(gst_element_get_static_pad(sink.get(), "sink"), gst::Adopt);
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, counter, nullptr);
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message msg(gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                     gst::Adopt);
    if (msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS) {
        result.reachedEos = true;
    } else if (msg) {
        GError* e = nullptr;
        gst_message_parse_error(msg.get(), &e, nullptr);
        gst::Error err(e);
        result.error = QString::fromUtf8(err->message);
    } else {
        result.error = QStringLiteral("no EOS within 30 s");
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    result.videoFrames = videoFrames;
    result.audioBuffers = audioBuffers;
    return result;
}

// A Finish that cannot succeed returns at once, not after its timeout: the
// timeout is long, so that a loaded machine cannot make "at once" look like
// "after the timeout".
constexpr std::chrono::milliseconds kFinishTimeout = 60s;

// ---------------------------------------------------------------------------
// A recording pipeline as the application builds it: live sources, each
// through a valve (to kill it in tests) and a tee, into the branch.

QString ErrorText(const gst::Message& msg)
{
    GError* e = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(msg.get(), &e, &debug);
    gst::Error err(e);
    gst::String dbg(debug);
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(err->message), QString::fromUtf8(dbg ? dbg.get() : ""));
}

// Which of the branch's inputs a recording links.
struct Inputs {
    bool video = true;
    bool audio = true;
};

class Recording {
public:
    explicit Recording(Inputs inputs = Inputs())
    {
        GError* rawError = nullptr;
        pipeline_ = gst::Element(
            gst_parse_launch("videotestsrc name=vsrc is-live=true pattern=ball "
                             "! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 "
                             "! valve name=vvalve ! tee name=vtee allow-not-linked=true "
                             "vtee. ! queue ! fakesink name=vpreview sync=false "
                             "audiotestsrc name=asrc is-live=true wave=sine "
                             "! audio/x-raw,format=S16LE,rate=44100,channels=2 "
                             "! valve name=avalve ! tee name=atee allow-not-linked=true",
                             &rawError),
            gst::Adopt);
        gst::Error parseError(rawError);
        EXPECT_TRUE(pipeline_) << (parseError ? parseError->message : "");
        g_object_set(pipeline_.get(), "message-forward", TRUE, nullptr);
        gst::Pad preview(gst_element_get_static_pad(Child("vpreview").get(), "sink"), gst::Adopt);
        gst_pad_add_probe(preview.get(), GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, &previewFrames_, nullptr);

        QString error;
        branch_ = AsfWriterBranch::Create(&error);
        EXPECT_TRUE(branch_) << error.toStdString();
        gst_bin_add(GST_BIN(pipeline_.get()), branch_->Element());
        if (inputs.video) {
            LinkTee("vtee", branch_->VideoSink());
            video_ = std::make_unique<PadTally>(branch_->VideoSink());
        }
        if (inputs.audio) {
            LinkTee("atee", branch_->AudioSink());
            audio_ = std::make_unique<PadTally>(branch_->AudioSink());
        }
    }

    ~Recording()
    {
        if (pipeline_)
            gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    AsfWriterBranch& Branch() { return *branch_; }
    GstElement* Pipeline() const { return pipeline_.get(); }
    gst::Element Child(const char* name) const
    {
        return gst::Element(gst_bin_get_by_name(GST_BIN(pipeline_.get()), name), gst::Adopt);
    }

    // PrepareToRun and PLAYING; true when the pipeline runs.
    bool Start()
    {
        QString error;
        const HRESULT hr = branch_->PrepareToRun(&error);
        EXPECT_EQ(hr, S_OK) << error.toStdString();
        if (hr != S_OK)
            return false;
        if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return false;
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline_.get(), &state, nullptr, 10 * GST_SECOND);
        return state == GST_STATE_PLAYING;
    }

    // Lets the pipeline run until `done` holds (looked at every 20 ms, for
    // at most `bound`); fails the test on an error message, or when `done`
    // never held, saying `what` was awaited.
    bool RunUntil(const std::function<bool()>& done, const std::string& what, std::chrono::seconds bound = 60s)
    {
        gst::Bus bus(gst_element_get_bus(pipeline_.get()), gst::Adopt);
        const auto until = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() >= until) {
                ADD_FAILURE() << "not within " << bound.count() << " s: " << what;
                return false;
            }
            gst::Message msg(gst_bus_timed_pop_filtered(bus.get(), 20 * GST_MSECOND, GST_MESSAGE_ERROR), gst::Adopt);
            if (msg) {
                ADD_FAILURE() << "pipeline error: " << ErrorText(msg).toStdString();
                return false;
            }
        }
        return true;
    }

    // Lets the pipeline run until the branch has taken `seconds` of media
    // on each linked input.
    bool RecordMedia(double seconds)
    {
        return RunUntil(
            [&] {
                return (!video_ || video_->EndSeconds() >= seconds) && (!audio_ || audio_->EndSeconds() >= seconds);
            },
            "the branch taking " + std::to_string(seconds) + " s of media");
    }

    // Finish(); returns its result and notes how long it took.
    bool Finish(std::chrono::milliseconds timeout = 10s)
    {
        const auto before = Clock::now();
        const bool finished = branch_->Finish(timeout);
        finishTook_ = std::chrono::duration<double>(Clock::now() - before).count();
        return finished;
    }

    void Stop() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }

    // The preview branch of the same tee still gets frames.
    void ExpectPreviewRunning()
    {
        const int before = previewFrames_;
        RunUntil([&] { return previewFrames_ - before >= 5; }, "the preview stopped with the file");
    }

    // What the branch's inputs took (buffers its own probe did not drop):
    // the video frames, and how far in running time the media reached.
    int VideoFramesTaken() const { return video_ ? video_->Buffers() : 0; }
    double MediaSeconds() const
    {
        return std::max(video_ ? video_->EndSeconds() : 0.0, audio_ ? audio_->EndSeconds() : 0.0);
    }
    double FinishSeconds() const { return finishTook_; }

private:
    void LinkTee(const char* teeName, GstPad* sink)
    {
        gst::Element tee = Child(teeName);
        gst::Pad src(gst_element_request_pad_simple(tee.get(), "src_%u"), gst::Adopt);
        ASSERT_EQ(gst_pad_link(src.get(), sink), GST_PAD_LINK_OK) << teeName;
    }

    std::atomic<int> previewFrames_{0};
    gst::Element pipeline_;
    std::unique_ptr<AsfWriterBranch> branch_;
    std::unique_ptr<PadTally> video_;  // on the branch's inputs
    std::unique_ptr<PadTally> audio_;
    double finishTook_ = 0;
};

class AsfWriterBranchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // KESTROVA_KEEP_TEST_FILES=1 keeps the recordings for a look.
        if (qEnvironmentVariableIsSet("KESTROVA_KEEP_TEST_FILES")) {
            dir_.setAutoRemove(false);
            std::cout << "[ files    ] " << dir_.path().toStdString() << std::endl;
        }
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The checks every finished file must pass.
    // `media`: the seconds of media the branch took.
    static void ExpectCompleteFile(const QString& path, const std::optional<ProbedFile>& probe, double media)
    {
        ASSERT_TRUE(probe) << "ffprobe does not read " << path.toStdString();
        EXPECT_EQ(probe->formatName.toStdString(), "asf");
        ASSERT_TRUE(probe->duration) << "no duration: the file was not finished";
        EXPECT_NEAR(*probe->duration, media, 0.3);
        EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
        ExpectWellFormed(path);
    }

    // The container as written: every packet readable, packet count patched
    // in on EOS, the index behind the data.
    static void ExpectWellFormed(const QString& path)
    {
        const AsfLayout layout = ReadAsfLayout(path);
        EXPECT_EQ(layout.problem.toStdString(), "");
        EXPECT_GT(layout.packets, 0u);
        EXPECT_EQ(layout.declaredPackets, layout.packets) << "the header was not patched on EOS";
        EXPECT_TRUE(layout.hasSimpleIndex);
    }

    QTemporaryDir dir_;
};

// ---------------------------------------------------------------------------

TEST(TimestampRebaseTest, TimesBecomeRunningTimeOfTheSegment)
{
    constexpr GstClockTime kHour = 3600 * GST_SECOND;
    struct Case {
        GstClockTime start;
        GstClockTime base;
        GstClockTime t;
        GstClockTime expected;
    };
    const Case cases[] = {
        {0, 0, 5 * GST_SECOND, 5 * GST_SECOND},                                     // plain
        {1000 * kHour, 0, 1000 * kHour + 40 * GST_MSECOND, 40 * GST_MSECOND},       // the WMV2 shift
        {1000 * kHour, 2 * GST_SECOND, 1000 * kHour + GST_SECOND, 3 * GST_SECOND},  // segment base kept
        {1000 * kHour, 0, 1000 * kHour - GST_MSECOND, 0},                           // before start: 0
        {GST_SECOND, 0, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE},                  // none stays none
    };
    for (const Case& c : cases) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = c.start;
        segment.time = c.start;
        segment.base = c.base;
        EXPECT_EQ(TimestampRebase::ToRunningTime(segment, c.t), c.expected)
            << "start " << c.start << " base " << c.base << " t " << c.t;
    }
}

// The probe on a pad: segment replaced by one starting at 0, buffers moved.
TEST(TimestampRebaseTest, ProbeRewritesSegmentAndBuffers)
{
    gst::Pad src(gst_pad_new("src", GST_PAD_SRC), gst::Adopt);
    gst::Pad sink(gst_pad_new("sink", GST_PAD_SINK), gst::Adopt);
    struct Seen {
        std::vector<GstClockTime> pts;
        std::vector<GstClockTime> dts;
        GstSegment segment{};
    } seen;
    gst_pad_set_chain_function_full(
        sink.get(),
        [](GstPad* pad, GstObject*, GstBuffer* buffer) {
            gst::Buffer b(buffer, gst::Adopt);
            auto* s = static_cast<Seen*>(GST_PAD_ELEMENT_PRIVATE(pad));
            s->pts.push_back(GST_BUFFER_PTS(b.get()));
            s->dts.push_back(GST_BUFFER_DTS(b.get()));
            return GST_FLOW_OK;
        },
        nullptr, nullptr);
    gst_pad_set_event_function_full(
        sink.get(),
        [](GstPad* pad, GstObject*, GstEvent* event) -> gboolean {
            gst::Event e(event, gst::Adopt);
            if (GST_EVENT_TYPE(e.get()) == GST_EVENT_SEGMENT) {
                const GstSegment* segment = nullptr;
                gst_event_parse_segment(e.get(), &segment);
                gst_segment_copy_into(segment, &static_cast<Seen*>(GST_PAD_ELEMENT_PRIVATE(pad))->segment);
            }
            return TRUE;
        },
        nullptr, nullptr);
    GST_PAD_ELEMENT_PRIVATE(sink.get()) = &seen;
    ASSERT_NE(TimestampRebase::Install(src.get()), 0u);
    gst_pad_set_active(src.get(), TRUE);
    gst_pad_set_active(sink.get(), TRUE);
    ASSERT_EQ(gst_pad_link(src.get(), sink.get()), GST_PAD_LINK_OK);

    constexpr GstClockTime kShift = 1000ull * 3600 * GST_SECOND;
    gst_pad_push_event(src.get(), gst_event_new_stream_start("s"));
    gst_pad_push_event(src.get(), gst_event_new_caps(gst::Caps(gst_caps_new_empty_simple("x/y"), gst::Adopt).get()));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = segment.time = kShift;
    segment.base = GST_SECOND;
    gst_pad_push_event(src.get(), gst_event_new_segment(&segment));
    for (int i = 0; i < 3; ++i) {
        gst::Buffer b(gst_buffer_new(), gst::Adopt);
        GST_BUFFER_PTS(b.get()) = kShift + i * 100 * GST_MSECOND;
        GST_BUFFER_DTS(b.get()) = kShift + i * 100 * GST_MSECOND;
        ASSERT_EQ(gst_pad_push(src.get(), b.release()), GST_FLOW_OK);
    }
    EXPECT_EQ(seen.segment.format, GST_FORMAT_TIME);
    EXPECT_EQ(seen.segment.start, 0u);
    EXPECT_EQ(seen.segment.base, 0u);
    const std::vector<GstClockTime> expected = {GST_SECOND, GST_SECOND + 100 * GST_MSECOND,
                                                GST_SECOND + 200 * GST_MSECOND};
    EXPECT_EQ(seen.pts, expected);
    EXPECT_EQ(seen.dts, expected);
    gst_pad_set_active(src.get(), FALSE);
    gst_pad_set_active(sink.get(), FALSE);
}

// ---------------------------------------------------------------------------

TEST_F(AsfWriterBranchTest, CreateGivesBinWithTwoInputs)
{
    QString error;
    auto branch = AsfWriterBranch::Create(&error);
    ASSERT_TRUE(branch) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    ASSERT_TRUE(GST_IS_BIN(branch->Element()));
    ASSERT_NE(branch->VideoSink(), nullptr);
    ASSERT_NE(branch->AudioSink(), nullptr);
    EXPECT_EQ(GST_PAD_DIRECTION(branch->VideoSink()), GST_PAD_SINK);
    EXPECT_EQ(GST_PAD_DIRECTION(branch->AudioSink()), GST_PAD_SINK);
    // Any raw input is taken; the branch converts.
    const char* accepted[][2] = {
        {"video", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1"},
        {"video", "video/x-raw,format=RGB,width=1280,height=720,framerate=10/1"},
        {"audio", "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2"},
        {"audio", "audio/x-raw,format=S32LE,layout=interleaved,rate=96000,channels=1"},
    };
    for (const auto& [kind, text] : accepted) {
        GstPad* pad = QByteArray(kind) == "video" ? branch->VideoSink() : branch->AudioSink();
        gst::Caps caps(gst_caps_from_string(text), gst::Adopt);
        gst::Caps accepts(gst_pad_query_caps(pad, nullptr), gst::Adopt);
        EXPECT_TRUE(gst_caps_can_intersect(caps.get(), accepts.get())) << text;
    }
}

TEST_F(AsfWriterBranchTest, ConfigureNormalisesAndAppliesSettings)
{
    struct Case {
        const char* what;
        AsfEncoding in;
        int width, height, fpsNum, fpsDen, audioBitrate, rate, channels;
    };
    auto enc = [](int w, int h, int num, int den, int abr, int rate, int ch) {
        AsfEncoding e;
        e.width = w;
        e.height = h;
        e.frameRateNum = num;
        e.frameRateDen = den;
        e.audioBitrate = abr;
        e.sampleRate = rate;
        e.channels = ch;
        return e;
    };
    const Case cases[] = {
        {"as asked", enc(320, 240, 30, 1, 64000, 44100, 2), 320, 240, 30, 1, 64000, 44100, 2},
        {"odd width", enc(641, 481, 15, 1, 64000, 22050, 1), 640, 481, 15, 1, 64000, 22050, 1},
        {"audio bitrate too low", enc(320, 240, 30, 1, 10000, 44100, 2), 320, 240, 30, 1, 24000, 44100, 2},
        {"audio bitrate too high", enc(320, 240, 30, 1, 999000, 44100, 2), 320, 240, 30, 1, 256000, 44100, 2},
        {"rate/channels out of range", enc(320, 240, 30000, 1001, 64000, 96000, 6), 320, 240, 30000, 1001,
         64000, 48000, 2},
        {"no frame rate limit", enc(320, 240, 0, 1, 64000, 8000, 0), 320, 240, 0, 1, 64000, 8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto branch = AsfWriterBranch::Create();
        ASSERT_TRUE(branch);
        branch->Configure(c.in);
        const AsfEncoding& e = branch->Encoding();
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        EXPECT_EQ(e.frameRateNum, c.fpsNum);
        EXPECT_EQ(e.frameRateDen, c.fpsDen);
        EXPECT_EQ(e.audioBitrate, c.audioBitrate);
        EXPECT_EQ(e.sampleRate, c.rate);
        EXPECT_EQ(e.channels, c.channels);

        // What reached the elements.
        GstBin* bin = GST_BIN(branch->Element());
        gst::Element aenc(gst_bin_get_by_name(bin, "audio-encoder"), gst::Adopt);
        gst::Element venc(gst_bin_get_by_name(bin, "video-encoder"), gst::Adopt);
        gst::Element keepAlive(gst_bin_get_by_name(bin, "video-keepalive"), gst::Adopt);
        gst::Element vcaps(gst_bin_get_by_name(bin, "video-caps"), gst::Adopt);
        gst::Element acaps(gst_bin_get_by_name(bin, "audio-caps"), gst::Adopt);
        ASSERT_TRUE(aenc && venc && keepAlive && vcaps && acaps);
        int abr = 0, vbr = 0;
        g_object_get(aenc.get(), "bitrate", &abr, nullptr);
        g_object_get(venc.get(), "bitrate", &vbr, nullptr);
        GValue maxRate = G_VALUE_INIT;
        g_value_init(&maxRate, GST_TYPE_FRACTION);
        g_object_get_property(G_OBJECT(keepAlive.get()), "max-framerate", &maxRate);
        EXPECT_EQ(abr, c.audioBitrate);
        EXPECT_EQ(vbr, c.in.videoBitrate);
        guint64 keyFrameSpacing = 0;
        g_object_get(venc.get(), "keyframe-spacing", &keyFrameSpacing, nullptr);
        EXPECT_EQ(keyFrameSpacing, guint64(c.in.keyFrameSpacingMs) * GST_MSECOND);
        // The frame rate is a maximum: none, or the asked fraction exactly.
        EXPECT_EQ(gst_value_get_fraction_numerator(&maxRate), c.fpsNum);
        EXPECT_EQ(gst_value_get_fraction_denominator(&maxRate), c.fpsDen);
        g_value_unset(&maxRate);

        GstCaps* raw = nullptr;
        g_object_get(vcaps.get(), "caps", &raw, nullptr);
        gst::Caps video(raw, gst::Adopt);
        const GstStructure* vs = gst_caps_get_structure(video.get(), 0);
        int w = 0, h = 0;
        gst_structure_get_int(vs, "width", &w);
        gst_structure_get_int(vs, "height", &h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_STREQ(gst_structure_get_string(vs, "format"), "I420");
        raw = nullptr;
        g_object_get(acaps.get(), "caps", &raw, nullptr);
        gst::Caps audio(raw, gst::Adopt);
        const GstStructure* as = gst_caps_get_structure(audio.get(), 0);
        int r = 0, ch = 0;
        gst_structure_get_int(as, "rate", &r);
        gst_structure_get_int(as, "channels", &ch);
        EXPECT_EQ(r, c.rate);
        EXPECT_EQ(ch, c.channels);
        EXPECT_STREQ(gst_structure_get_string(as, "format"), "F32LE");
    }
}

TEST_F(AsfWriterBranchTest, RecordsAudioAndVideo)
{
    const QString path = Path("av.wmv");
    Recording rec;
    AsfEncoding enc;
    enc.width = 320;
    enc.height = 240;
    enc.frameRateNum = 30;
    enc.frameRateDen = 1;
    rec.Branch().Configure(enc);
    rec.Branch().SetFileName(path);

    const double cpuBefore = CpuSeconds();
    ASSERT_TRUE(rec.Start());
    ASSERT_TRUE(rec.RecordMedia(2.0));
    ASSERT_TRUE(rec.Finish());
    EXPECT_TRUE(rec.Branch().IsFinished());
    // Complete on disk as soon as Finish returns, with the pipeline running.
    ExpectWellFormed(path);
    EXPECT_TRUE(rec.Branch().Finish(1s)) << "a second Finish must report the finished file";
    rec.ExpectPreviewRunning();
    rec.Stop();
    const double cpu = CpuSeconds() - cpuBefore;
    std::cout << "[ measure  ] A/V 640x480 -> 320x240: " << cpu / rec.MediaSeconds()
              << " CPU-s per recorded second; Finish took " << rec.FinishSeconds() << " s" << std::endl;

    const auto probe = ProbeFile(path);
    ExpectCompleteFile(path, probe, rec.MediaSeconds());
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 2u);
    const ProbedStream* v = probe->Stream("video");
    const ProbedStream* a = probe->Stream("audio");
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->codecName.toStdString(), "wmv2");
    EXPECT_EQ(v->width, 320);
    EXPECT_EQ(v->height, 240);
    EXPECT_EQ(a->codecName.toStdString(), "wmav2");
    EXPECT_EQ(a->sampleRate, 44100);
    EXPECT_EQ(a->channels, 2);

    // Every frame the branch took: none lost to the encoder's shifted
    // timestamps, none duplicated.
    const int taken = rec.VideoFramesTaken();
    const int ffFrames = FfmpegVideoFrames(path);
    std::cout << "[ measure  ] frames taken " << taken << ", in the file " << ffFrames << std::endl;
    EXPECT_EQ(ffFrames, taken);

    const GstDecoded gst = DecodeWithAsfdemux(path, true, true);
    EXPECT_TRUE(gst.reachedEos) << gst.error.toStdString();
    EXPECT_EQ(gst.videoFrames, ffFrames);
    EXPECT_GT(gst.audioBuffers, 0);
}

// Frames above the configured maximum are dropped, never duplicated.
TEST_F(AsfWriterBranchTest, FrameRateIsAMaximum)
{
    const QString path = Path("fps.wmv");
    Recording rec({true, false});
    AsfEncoding enc;
    enc.frameRateNum = 10;
    enc.frameRateDen = 1;
    rec.Branch().Configure(enc);
    rec.Branch().SetFileName(path);
    ASSERT_TRUE(rec.Start());
    ASSERT_TRUE(rec.RecordMedia(1.5));
    ASSERT_TRUE(rec.Finish());
    rec.Stop();

    const auto probe = ProbeFile(path);
    ExpectCompleteFile(path, probe, rec.MediaSeconds());
    // One frame of every three the 30 fps source offered.
    const double expected = rec.VideoFramesTaken() / 3.0;
    const int frames = FfmpegVideoFrames(path);
    std::cout << "[ measure  ] frames taken " << rec.VideoFramesTaken() << ", in the file " << frames << std::endl;
    EXPECT_GE(frames, expected - 1);
    EXPECT_LE(frames, expected + 1);
}

TEST_F(AsfWriterBranchTest, VideoOnlyWhenAudioIsNotLinked)
{
    const QString path = Path("video-only.wmv");
    Recording rec({true, false});
    rec.Branch().SetFileName(path);
    ASSERT_TRUE(rec.Start());
    // The unlinked input is gone, with its muxer pad.
    EXPECT_EQ(rec.Branch().AudioSink(), nullptr);
    EXPECT_NE(rec.Branch().VideoSink(), nullptr);
    GstBin* bin = GST_BIN(rec.Branch().Element());
    EXPECT_FALSE(gst::Element(gst_bin_get_by_name(bin, "audio-encoder"), gst::Adopt));
    gst::Element mux(gst_bin_get_by_name(bin, "mux"), gst::Adopt);
    ASSERT_TRUE(mux);
    EXPECT_EQ(GST_ELEMENT(mux.get())->numsinkpads, 1);

    ASSERT_TRUE(rec.RecordMedia(1.5));
    ASSERT_TRUE(rec.Finish());
    rec.Stop();

    const auto probe = ProbeFile(path);
    ExpectCompleteFile(path, probe, rec.MediaSeconds());
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->streams.size(), 1u);
    EXPECT_EQ(probe->streams[0].codecType.toStdString(), "video");
    EXPECT_EQ(probe->streams[0].codecName.toStdString(), "wmv2");
    const GstDecoded gst = DecodeWithAsfdemux(path, true, false);
    EXPECT_TRUE(gst.reachedEos) << gst.error.toStdString();
    EXPECT_GT(gst.videoFrames, 0);
}

// One input stops delivering mid-recording; the other keeps going until its
// queue is full and its streaming thread blocks (the muxer waits for the dead
// stream). Finish must still end the file.
enum class Death { BlockedSource, DroppedData, EndInputThenContinue };
struct DeadInputCase {
    const char* name;
    bool audioDies;  // else video dies
    Death death;
};

void PrintTo(const DeadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class AsfWriterDeadInputTest : public AsfWriterBranchTest, public ::testing::WithParamInterface<DeadInputCase> {};

GstPadProbeReturn StayBlocked(GstPad*, GstPadProbeInfo*, gpointer)
{
    return GST_PAD_PROBE_OK;
}

TEST_P(AsfWriterDeadInputTest, FinishStillEndsTheFile)
{
    const DeadInputCase& c = GetParam();
    const QString path = Path(QStringLiteral("%1.wmv").arg(c.name));
    Recording rec;
    rec.Branch().SetFileName(path);
    ASSERT_TRUE(rec.Start());
    ASSERT_TRUE(rec.RecordMedia(1.0));

    const char* source = c.audioDies ? "asrc" : "vsrc";
    const char* valve = c.audioDies ? "avalve" : "vvalve";
    switch (c.death) {
    case Death::BlockedSource: {
        gst::Element src = rec.Child(source);
        gst::Pad pad(gst_element_get_static_pad(src.get(), "src"), gst::Adopt);
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, StayBlocked, nullptr, nullptr);
        break;
    }
    case Death::DroppedData:
        g_object_set(rec.Child(valve).get(), "drop", TRUE, nullptr);
        break;
    case Death::EndInputThenContinue:
        g_object_set(rec.Child(valve).get(), "drop", TRUE, nullptr);
        rec.Branch().EndInput(c.audioDies ? rec.Branch().AudioSink() : rec.Branch().VideoSink());
        break;
    }
    const char* survivorQueue = c.audioDies ? "video-queue" : "audio-queue";
    gst::Element queue(gst_bin_get_by_name(GST_BIN(rec.Branch().Element()), survivorQueue), gst::Adopt);
    ASSERT_TRUE(queue);
    auto level = [&] {
        guint64 time = 0;
        g_object_get(queue.get(), "current-level-time", &time, nullptr);
        return time;
    };
    if (c.death == Death::EndInputThenContinue) {
        // The muxer goes on with the video: the encoder hands it a second and
        // a half of frames after the audio ended, half as much again as the
        // input queue holds; a muxer waiting for the audio would take one
        // frame at most, and hold the encoder and then the queue.
        gst::Element encoder(gst_bin_get_by_name(GST_BIN(rec.Branch().Element()), "video-encoder"), gst::Adopt);
        ASSERT_TRUE(encoder);
        gst::Pad encoded(gst_element_get_static_pad(encoder.get(), "src"), gst::Adopt);
        const PadTally muxed(encoded.get());
        ASSERT_TRUE(rec.RunUntil([&] { return muxed.Buffers() >= 45; }, "the muxer going on with the other stream"));
        EXPECT_LT(level(), GST_SECOND * 8 / 10) << "the video input is stuck behind a full queue";
    } else {
        ASSERT_TRUE(rec.RunUntil([&] { return level() >= GST_SECOND * 8 / 10; },
                                 "the surviving input stuck behind a full queue"));
    }

    ASSERT_TRUE(rec.Finish(5s));
    ExpectWellFormed(path);
    if (c.audioDies)
        rec.ExpectPreviewRunning();
    rec.Stop();

    const auto probe = ProbeFile(path);
    ASSERT_TRUE(probe) << "ffprobe does not read " << path.toStdString();
    EXPECT_EQ(probe->formatName.toStdString(), "asf");
    ASSERT_TRUE(probe->duration);
    EXPECT_GT(*probe->duration, 0);
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    ExpectWellFormed(path);
    EXPECT_EQ(probe->streams.size(), 2u);
    if (c.death == Death::EndInputThenContinue && c.audioDies) {
        // The video went on after the audio ended: every frame the branch took.
        const int frames = FfmpegVideoFrames(path);
        EXPECT_GE(frames, rec.VideoFramesTaken());
        EXPECT_NEAR(*probe->duration, rec.MediaSeconds(), 0.3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AsfWriterDeadInputTest,
    ::testing::Values(DeadInputCase{"audio_source_blocked", true, Death::BlockedSource},
                      DeadInputCase{"audio_data_dropped", true, Death::DroppedData},
                      DeadInputCase{"video_source_blocked", false, Death::BlockedSource},
                      DeadInputCase{"audio_ended_early", true, Death::EndInputThenContinue}),
    [](const ::testing::TestParamInfo<DeadInputCase>& info) { return std::string(info.param.name); });

// The input is ended while its streaming thread is inside a push (holding
// the input's stream lock), and no buffer comes after it: the EOS goes in as
// soon as that push returns, and the muxer goes on with the other stream.
TEST_F(AsfWriterBranchTest, AnInputEndedInTheMiddleOfAPushGetsItsEosWhenThePushReturns)
{
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool release = false;
    } held;
    const QString path = Path(QStringLiteral("ended-mid-push.wmv"));
    Recording rec;
    rec.Branch().SetFileName(path);
    ASSERT_TRUE(rec.Start());
    ASSERT_TRUE(rec.RecordMedia(1.0));

    // The next audio buffer stops inside the input until released.
    GstPad* audio = rec.Branch().AudioSink();
    gst_pad_add_probe(
        audio, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto& h = *static_cast<Held*>(data);
            std::unique_lock<std::mutex> lock(h.mutex);
            h.inside = true;
            h.changed.notify_all();
            h.changed.wait(lock, [&h] { return h.release; });
            return GST_PAD_PROBE_REMOVE;
        },
        &held, nullptr);
    {
        std::unique_lock<std::mutex> lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, 30s, [&held] { return held.inside; }));
    }
    g_object_set(rec.Child("avalve").get(), "drop", TRUE, nullptr);  // nothing after that buffer
    rec.Branch().EndInput(audio);
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.release = true;
        held.changed.notify_all();
    }

    gst::Element encoder(gst_bin_get_by_name(GST_BIN(rec.Branch().Element()), "video-encoder"), gst::Adopt);
    ASSERT_TRUE(encoder);
    gst::Pad encoded(gst_element_get_static_pad(encoder.get(), "src"), gst::Adopt);
    const PadTally muxed(encoded.get());
    ASSERT_TRUE(rec.RunUntil([&] { return muxed.Buffers() >= 45; }, "the muxer going on with the video"));
    ASSERT_TRUE(rec.Finish(5s));
    rec.Stop();
    ExpectWellFormed(path);
}

TEST_F(AsfWriterBranchTest, AudioBitrateBelowTheEncoderMinimumIsRaised)
{
    const QString path = Path("low-audio.wmv");
    Recording rec;
    AsfEncoding enc;
    enc.audioBitrate = 10000;
    rec.Branch().Configure(enc);
    rec.Branch().SetFileName(path);
    ASSERT_TRUE(rec.Start());
    ASSERT_TRUE(rec.RecordMedia(1.0));
    ASSERT_TRUE(rec.Finish());
    rec.Stop();

    const auto probe = ProbeFile(path);
    ExpectCompleteFile(path, probe, rec.MediaSeconds());
    ASSERT_TRUE(probe);
    const ProbedStream* a = probe->Stream("audio");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->codecName.toStdString(), "wmav2");
    EXPECT_NEAR(double(a->bitRate), 24000.0, 1000.0);
}

TEST_F(AsfWriterBranchTest, AFileThatCannotBeCreatedOrIsBeingRecordedIsRefusedUntouched)
{
    // A file another recording writes into: its bytes must survive the refusal.
    const QString busy = Path("busy.wmv");
    Recording other;
    other.Branch().SetFileName(busy);
    ASSERT_EQ(other.Branch().PrepareToRun(), S_OK);
    QFile existing(busy);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write(QByteArray(5000, 'x'));
    existing.close();
    QFile plain(Path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString path;
        HRESULT expected;
    };
    const Case cases[] = {
        {Path("no-such-folder/x.wmv"), HR_PATH_NOT_FOUND},
        {Path("plain/x.wmv"), HR_ACCESS_DENIED},
        {busy, HR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        Recording rec;
        rec.Branch().SetFileName(c.path);
        QString error;
        EXPECT_EQ(rec.Branch().PrepareToRun(&error), c.expected);
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        const auto before = Clock::now();
        EXPECT_FALSE(rec.Branch().Finish(kFinishTimeout));
        EXPECT_LT(Clock::now() - before, kFinishTimeout / 2) << "Finish waited for its timeout";
    }
    EXPECT_EQ(QFileInfo(busy).size(), 5000);
}

// The forwarded EOS of the branch, which the pipeline posts once the file
// has had its end; false when none came within 30 s.
bool WaitForForwardedEos(GstElement* pipeline, GstElement* branch)
{
    gst::Bus bus(gst_element_get_bus(pipeline), gst::Adopt);
    const auto until = Clock::now() + 30s;
    while (Clock::now() < until) {
        gst::Message message(gst_bus_timed_pop_filtered(bus.get(), 20 * GST_MSECOND, GST_MESSAGE_ELEMENT), gst::Adopt);
        if (!message || !gst_message_has_name(message.get(), "GstBinForwarded"))
            continue;
        GstMessage* inner = nullptr;
        gst_structure_get(gst_message_get_structure(message.get()), "message", GST_TYPE_MESSAGE, &inner, nullptr);
        gst::Message forwarded(inner, gst::Adopt);
        if (forwarded && GST_MESSAGE_TYPE(forwarded.get()) == GST_MESSAGE_EOS &&
            GST_MESSAGE_SRC(forwarded.get()) == GST_OBJECT(branch))
            return true;
    }
    return false;
}

// The stop's way: BeginFinish sends the end and returns; the branch's EOS
// comes back through the pipeline once the file has it. With both inputs
// ended earlier the file has had its end, and there is nothing to wait for.
TEST_F(AsfWriterBranchTest, BeginFinishEndsTheFileAndTheBranchEosComesBack)
{
    for (const bool inputsEndedFirst : {false, true}) {
        SCOPED_TRACE(inputsEndedFirst ? "both inputs ended first" : "both inputs running");
        const QString path = Path(inputsEndedFirst ? QStringLiteral("ended.wmv") : QStringLiteral("begin.wmv"));
        Recording rec;
        rec.Branch().SetFileName(path);
        ASSERT_TRUE(rec.Start());
        ASSERT_TRUE(rec.RecordMedia(1.0));
        if (inputsEndedFirst) {
            rec.Branch().EndInput(rec.Branch().VideoSink());
            rec.Branch().EndInput(rec.Branch().AudioSink());
            ASSERT_TRUE(WaitForForwardedEos(rec.Pipeline(), rec.Branch().Element()));
            EXPECT_FALSE(rec.Branch().BeginFinish());
        } else {
            ASSERT_TRUE(rec.Branch().BeginFinish());
            ASSERT_TRUE(WaitForForwardedEos(rec.Pipeline(), rec.Branch().Element()));
        }
        // Finish then only confirms it (the file sink may still be returning
        // from the end it wrote).
        EXPECT_TRUE(rec.Finish(1s));
        rec.Stop();
        ExpectWellFormed(path);
        const auto probe = ProbeFile(path);
        ASSERT_TRUE(probe && probe->duration);
        EXPECT_NEAR(*probe->duration, rec.MediaSeconds(), 0.3);
        EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    }
}

TEST_F(AsfWriterBranchTest, FinishWithoutRunningReturnsFalseAtOnce)
{
    Recording rec;
    rec.Branch().SetFileName(Path("never.wmv"));
    ASSERT_EQ(rec.Branch().PrepareToRun(), S_OK);
    // Never run at all, then prerolled but not playing.
    for (GstState state : {GST_STATE_NULL, GST_STATE_PAUSED}) {
        gst_element_set_state(rec.Pipeline(), state);
        const auto before = Clock::now();
        EXPECT_FALSE(rec.Branch().Finish(kFinishTimeout)) << gst_element_state_get_name(state);
        EXPECT_LT(Clock::now() - before, kFinishTimeout / 2)
            << "Finish waited for its timeout in " << gst_element_state_get_name(state);
        EXPECT_FALSE(rec.Branch().IsFinished());
    }
    // A branch that is in no pipeline.
    auto lone = AsfWriterBranch::Create();
    ASSERT_TRUE(lone);
    EXPECT_FALSE(lone->Finish(10s));
}

TEST_F(AsfWriterBranchTest, PrepareToRunReportsWhatCannotWork)
{
    struct Case {
        const char* what;
        bool fileName;
        Inputs inputs;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no file name", false, {true, true}, E_INVALIDARG},
        {"nothing linked", true, {false, false}, E_UNEXPECTED},
        {"audio only", true, {false, true}, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording rec(c.inputs);
        if (c.fileName)
            rec.Branch().SetFileName(Path("x.wmv"));
        QString error;
        EXPECT_EQ(rec.Branch().PrepareToRun(&error), c.expected);
        EXPECT_EQ(error.isEmpty(), c.expected == S_OK) << error.toStdString();
    }
}

TEST_F(AsfWriterBranchTest, EndInputRejectsForeignPads)
{
    auto branch = AsfWriterBranch::Create();
    ASSERT_TRUE(branch);
    gst::Pad foreign(gst_pad_new("sink", GST_PAD_SINK), gst::Adopt);
    EXPECT_THROW(branch->EndInput(foreign.get()), EAssertionFailed);
    EXPECT_THROW(branch->EndInput(nullptr), EAssertionFailed);
}

}  // namespace
