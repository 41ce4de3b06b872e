// SPDX-License-Identifier: GPL-3.0-or-later
// The WMV2 encoder element on its own: the times, key frames and caps it
// hands downstream, that its bitrate setting decides how big the stream is
// (down to the lowest quality setting, where it spaces pictures out, read
// back from a muxed file), and that a frame size the encoder cannot take is
// an error on the bus.
#include "media/writer/Wmv2Encoder.h"

#include "media/gst/GstPtr.h"
#include "testdevices/FrameStamp.h"
#include "tests/support/MediaProbe.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Encoded {
    GstClockTime pts;
    GstClockTime dts;
    gsize size;
    bool key;
};

struct Encoding {
    std::vector<Encoded> buffers;
    gst::Caps caps;      // of the first buffer
    std::string error;   // the bus error, if the pipeline failed
};

// Runs `description`, which ends in "appsink name=out", to its end;
// `prepare` (if given) sees the pipeline before it runs.
Encoding Encode(const std::string& description, const std::function<void(GstElement*)>& prepare = {})
{
    Encoding run;
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.c_str(), &raw), gst::Adopt);
    gst::Error parseError(raw);
    if (parseError || !pipeline) {
        run.error = parseError ? parseError->message : "cannot build the pipeline";
        return run;
    }
    gst::Element sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"), gst::Adopt);
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    if (prepare)
        prepare(pipeline.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (;;) {
        gst::Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 20 * GST_SECOND), gst::Adopt);
        if (!sample)
            break;
        GstBuffer* b = gst_sample_get_buffer(sample.get());
        if (!run.caps)
            run.caps = gst::Caps(gst_sample_get_caps(sample.get()), gst::AddRef);
        run.buffers.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DTS(b), gst_buffer_get_size(b),
                               !GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DELTA_UNIT)});
    }
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message error(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR), gst::Adopt);
    if (error) {
        GError* e = nullptr;
        gst_message_parse_error(error.get(), &e, nullptr);
        gst::Error owned(e);
        run.error = owned ? owned->message : "error";
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return run;
}

class Wmv2EncoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Wmv2Encoder::Register()); }
};

TEST_F(Wmv2EncoderTest, KeepsTheInputTimesAndPutsKeyFramesAtTheSpacing)
{
    // The source's times start 5 s in: they must come out unchanged.
    const Encoding run = Encode(
        "videotestsrc num-buffers=75 pattern=ball timestamp-offset=5000000000 "
        "! video/x-raw,format=I420,width=320,height=240,framerate=30/1 "
        "! kxwmv2enc keyframe-spacing=1000000000 bitrate=300000 ! appsink name=out");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.buffers.size(), 75u);
    for (size_t i = 0; i < run.buffers.size(); ++i) {
        SCOPED_TRACE(i);
        const GstClockTime expected = 5 * GST_SECOND + gst_util_uint64_scale(i, GST_SECOND, 30);
        EXPECT_EQ(run.buffers[i].pts, expected);
        EXPECT_EQ(run.buffers[i].dts, expected);
        EXPECT_GT(run.buffers[i].size, 0u);
        EXPECT_EQ(run.buffers[i].key, i % 30 == 0);
    }

    ASSERT_TRUE(run.caps);
    const GstStructure* s = gst_caps_get_structure(run.caps.get(), 0);
    EXPECT_STREQ(gst_structure_get_name(s), "video/x-wmv");
    int version = 0, width = 0, height = 0, num = 0, den = 0;
    EXPECT_TRUE(gst_structure_get_int(s, "wmvversion", &version));
    EXPECT_EQ(version, 2);
    EXPECT_TRUE(gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &num, &den));
    EXPECT_EQ(num, 30);
    EXPECT_EQ(den, 1);
    const GValue* codecData = gst_structure_get_value(s, "codec_data");
    ASSERT_TRUE(codecData && GST_VALUE_HOLDS_BUFFER(codecData));
    EXPECT_GT(gst_buffer_get_size(gst_value_get_buffer(codecData)), 0u);
}

TEST_F(Wmv2EncoderTest, KeyFramesKeepTheirSpacingInTimeWhenFramesAreLost)
{
    // Every 7th frame is lost before the encoder: counted in frames, the
    // spacing of a key frame every second would stretch to 35 frame periods.
    const Encoding run = Encode(
        "videotestsrc num-buffers=300 pattern=ball ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 "
        "! identity name=loss ! kxwmv2enc keyframe-spacing=1000000000 bitrate=300000 ! appsink name=out",
        [](GstElement* pipeline) {
            gst::Element loss(gst_bin_get_by_name(GST_BIN(pipeline), "loss"), gst::Adopt);
            gst::Pad pad(gst_element_get_static_pad(loss.get(), "src"), gst::Adopt);
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER,
                              [](GstPad*, GstPadProbeInfo*, gpointer data) {
                                  return ++*static_cast<int*>(data) % 7 == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
                              },
                              new int(0), [](gpointer data) { delete static_cast<int*>(data); });
        });
    ASSERT_EQ(run.error, "");
    ASSERT_GT(run.buffers.size(), 250u);
    std::vector<GstClockTime> keys;
    for (const Encoded& b : run.buffers)
        if (b.key)
            keys.push_back(b.pts);
    ASSERT_GE(keys.size(), 10u);
    EXPECT_EQ(keys.front(), run.buffers.front().pts);
    // At most the spacing, or one frame period more where the frame at the
    // spacing itself was lost.
    const GstClockTime period = GST_SECOND / 30 + 1;
    for (size_t i = 1; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(keys[i] - keys[i - 1], GST_SECOND + period);
    }
    EXPECT_LE(run.buffers.back().pts - keys.back(), GST_SECOND + period);
}

TEST_F(Wmv2EncoderTest, TheBitrateDecidesTheSizeOfTheStream)
{
    // Five seconds of the synthetic camera's moving picture at 640x480, the
    // key frame spacing a Windows Media profile gives (8 s).
    for (const int bitrate : {300000, 800000, 1600000}) {
        SCOPED_TRACE(bitrate);
        const Encoding run = Encode(
            "kestrovacamsrc is-live=false num-buffers=150 "
            "! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 ! videoconvert "
            "! kxwmv2enc bitrate=" + std::to_string(bitrate) + " ! appsink name=out");
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.buffers.size(), 150u);
        gsize bytes = 0;
        for (const Encoded& e : run.buffers)
            bytes += e.size;
        const double measured = bytes * 8.0 / 5.0;
        std::printf("bitrate %d: measured %.0f bit/s (%.2f)\n", bitrate, measured, measured / bitrate);
        EXPECT_NEAR(measured / bitrate, 1.0, 0.25);
    }
}

QByteArray RunTool(const QString& program, const QStringList& args, QByteArray* errors = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (errors)
        *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

// The frame number stamped into each decoded frame (ffmpeg decodes the file;
// only the stamp band is read), empty where a stamp is unreadable. What the
// decoder complained of goes to `errors`.
std::vector<std::optional<uint16_t>> DecodedStamps(const QString& path, QByteArray* errors)
{
    constexpr int kWidth = 512, kBandRows = 32, kHeight = kBandRows * 8;
    const QByteArray out = RunTool(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-fps_mode"),
         QStringLiteral("passthrough"), QStringLiteral("-vf"),
         QStringLiteral("crop=iw:ih/8:0:0,scale=%1:%2:flags=area").arg(kWidth).arg(kBandRows),
         QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
         QStringLiteral("-")},
        errors);
    std::vector<std::optional<uint16_t>> stamps;
    const auto* luma = reinterpret_cast<const uint8_t*>(out.constData());
    for (qsizetype at = 0; at + kWidth * kBandRows <= out.size(); at += kWidth * kBandRows)
        stamps.push_back(framestamp::ReadStamp(luma + at, kWidth, kWidth, kHeight));
    return stamps;
}

// What a stream from the synthetic camera became once muxed and read back.
struct LowRateRun {
    std::string error;
    std::vector<ProbedPacket> packets;  // the video's, in the file's order
    std::vector<std::optional<uint16_t>> stamps;
    QByteArray decodeErrors;
};

LowRateRun EncodeToFile(const std::string& source, int frames, int bitrate, guint64 keyframeSpacing)
{
    LowRateRun run;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.mkv"));
    const std::string description = "kestrovacamsrc is-live=false num-buffers=" + std::to_string(frames) + " ! " +
                                    source + " ! videoconvert ! video/x-raw,format=I420 ! kxwmv2enc bitrate=" +
                                    std::to_string(bitrate) + " keyframe-spacing=" +
                                    std::to_string(keyframeSpacing) + " ! matroskamux ! filesink location=\"" +
                                    path.toStdString() + "\"";
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.c_str(), &raw), gst::Adopt);
    gst::Error parseError(raw);
    if (parseError || !pipeline) {
        run.error = parseError ? parseError->message : "cannot build the pipeline";
        return run;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    gst::Bus bus(gst_element_get_bus(pipeline.get()), gst::Adopt);
    gst::Message end(gst_bus_timed_pop_filtered(bus.get(), 120 * GST_SECOND,
                                                GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)),
                     gst::Adopt);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!end || GST_MESSAGE_TYPE(end.get()) != GST_MESSAGE_EOS) {
        run.error = end ? "the pipeline failed" : "no end of stream";
        return run;
    }
    run.packets = StreamPackets(path, QStringLiteral("video"));
    run.stamps = DecodedStamps(path, &run.decodeErrors);
    return run;
}

struct LowRateCase {
    const char* name;
    const char* source;  // the camera's format, decoded to raw video
    int bitrate;         // bit/s
    guint64 keyframeSpacing;
    bool lowest;         // the lowest setting: pictures must be spaced out to keep the bitrate
    double most = 1.15;  // the most the file may spend, against the bitrate
};

// Ten seconds of the camera's moving picture at the lowest quality setting's
// bitrates (and one normal bitrate), muxed, and read back by ffprobe and
// ffmpeg. WMV2's coarsest quantiser alone makes several times these
// bitrates, so the encoder codes fewer pictures and shows each for several
// frames: the file keeps its frames and their times, every frame decodes to
// its own picture or the one before, every key frame to its own, and the
// new pictures come evenly spaced: an odd number of frames apart, the
// spacing growing at once where pictures cost more but shortening by at
// most two frames from one picture to the next, so that pictures never
// come in a burst after a long run of repeats. At a normal bitrate nothing
// is repeated.
TEST_F(Wmv2EncoderTest, SpacesPicturesEvenlyToKeepTheLowestBitrates)
{
    constexpr int kFrames = 300;
    constexpr double kSeconds = kFrames / 30.0;
    const LowRateCase cases[] = {
        {"640x480", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", 75264, 8 * GST_SECOND, true},
        {"1280x720", "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1", 225792, 8 * GST_SECOND, true},
        {"1920x1080", "image/jpeg,width=1920,height=1080,framerate=30/1 ! jpegdec", 508032, 8 * GST_SECOND, true},
        // A key frame at the coarsest quantiser alone takes 0.7 of a second's
        // bits here.
        {"640x480 key frame every second", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", 75264,
         GST_SECOND, true, 1.25},
        {"640x480 normal bitrate", "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", 267264,
         8 * GST_SECOND, false},
    };
    for (const LowRateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LowRateRun run = EncodeToFile(c.source, kFrames, c.bitrate, c.keyframeSpacing);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.packets.size(), size_t(kFrames));
        EXPECT_EQ(run.decodeErrors.toStdString(), "");
        ASSERT_EQ(run.stamps.size(), size_t(kFrames));

        int64_t bytes = 0;
        for (size_t i = 0; i < run.packets.size(); ++i) {
            SCOPED_TRACE(i);
            // Matroska keeps milliseconds.
            EXPECT_NEAR(run.packets[i].time, run.packets.front().time + i / 30.0, 0.0015);
            bytes += run.packets[i].bytes;
        }
        const double average = bytes * 8.0 / kSeconds;

        // Frame i shows stamp i, or repeats the picture before it; a key
        // frame always shows its own picture. The frames between new
        // pictures (key frames start afresh).
        int repeated = 0, keys = 0, lastNew = 0, lastStep = 0, mostShortened = 0;
        for (size_t i = 0; i < run.stamps.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(run.stamps[i].has_value());
            const uint16_t stamp = *run.stamps[i];
            if (run.packets[i].key) {
                ++keys;
                EXPECT_EQ(stamp, uint16_t(i));
                lastNew = int(i);
                lastStep = 0;
            } else if (stamp != uint16_t(i)) {
                ++repeated;
                ASSERT_GT(i, 0u);
                EXPECT_EQ(stamp, *run.stamps[i - 1]);
            } else {
                const int step = int(i) - lastNew;
                EXPECT_EQ(step % 2, 1) << "repeated pictures come in pairs";
                if (lastStep > 0)
                    mostShortened = std::max(mostShortened, lastStep - step);
                lastNew = int(i);
                lastStep = step;
            }
        }
        std::printf("%s at %d bit/s: %.0f bit/s (%.2f), %d key frames, %d of %d pictures repeated, spacing "
                    "shortened by at most %d frames\n",
                    c.name, c.bitrate, average, average / c.bitrate, keys, repeated, kFrames, mostShortened);
        EXPECT_GE(keys, int(kSeconds * GST_SECOND / c.keyframeSpacing));
        EXPECT_LE(average, c.most * c.bitrate);
        if (c.lowest) {
            EXPECT_GT(repeated, 0);
            EXPECT_LE(mostShortened, 2);
        } else {
            EXPECT_EQ(repeated, 0);
        }
    }
}

TEST_F(Wmv2EncoderTest, AnOddWidthIsAnErrorOnTheBus)
{
    const Encoding run = Encode(
        "videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=321,height=240,framerate=30/1 "
        "! kxwmv2enc ! appsink name=out");
    EXPECT_TRUE(run.buffers.empty());
    EXPECT_NE(run.error.find("refused the video format"), std::string::npos) << run.error;
}

}  // namespace
