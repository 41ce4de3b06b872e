// SPDX-License-Identifier: GPL-3.0-or-later
// The test camera in real pipelines: frame numbers, timestamps, sync marks,
// pacing, the room it shows by choice, and the picture after lossy coding
// read back by ffmpeg.
#include "testdevices/FrameStamp.h"
#include "testdevices/NaturalScene.h"
#include "tests/testdevices/TestPipeline.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr GstClockTime kFrame30 = GST_SECOND / 30;

GstClockTime FrameOffset(std::uint64_t n)
{
    return gst_util_uint64_scale(n, GST_SECOND, 30);
}

struct StreamCase {
    const char* label;
    const char* chain;  // between the camera and the appsink
    bool keepsOffsets;  // raw frames reach the sink as the camera made them
};

const StreamCase kStreams[] = {
    {"Yuy2_640x480", "video/x-raw,format=YUY2,width=640,height=480", true},
    {"Mjpg_1280x720", "image/jpeg,width=1280,height=720 ! jpegdec ! video/x-raw,format=I420", false},
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.label;
}

class CameraStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CameraStream, FramesAreNumberedTimedAndMarked)
{
    const StreamCase& c = GetParam();
    kxtest::Pipeline pipeline(std::string("kestrovacamsrc ! ") + c.chain + " ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    // Running time starts at 0.45 s, so the sync mark must follow the
    // timestamps, not the frame numbers.
    pipeline.StartRunningTimeAt(450 * GST_MSECOND);
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    // 36 frames span the sync window at one second.
    constexpr int kFrames = 36;
    GstClockTime first = GST_CLOCK_TIME_NONE;
    int marked = 0;
    for (int n = 0; n < kFrames; ++n) {
        gst::Sample sample = kxtest::Pull(sink);
        ASSERT_TRUE(sample) << "no frame " << n;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pts));
        if (n == 0) {
            first = pts;
            EXPECT_GE(pts, 450 * GST_MSECOND) << "the first frame is stamped when streaming starts";
            EXPECT_LT(pts, 2 * GST_SECOND) << "the first frame is stamped when streaming starts";
        }
        EXPECT_EQ(pts - first, FrameOffset(n)) << "frame " << n << " is off the 30 fps grid";
        // Real time: a frame is delivered once its capture interval is over.
        EXPECT_GE(pipeline.RunningTime(), pts + kFrame30) << "frame " << n << " arrived before it was captured";
        if (c.keepsOffsets) {
            EXPECT_EQ(GST_BUFFER_OFFSET(buffer), guint64(n));
            EXPECT_EQ(GST_BUFFER_OFFSET_END(buffer), guint64(n + 1));
            EXPECT_EQ(GST_BUFFER_DURATION(buffer), FrameOffset(n + 1) - FrameOffset(n));
        }

        kxtest::LumaFrame luma(sample);
        ASSERT_TRUE(luma.ok());
        const auto stamp =
            framestamp::ReadStamp(luma.data(), luma.stride(), luma.width(), luma.height(), luma.pixelStep());
        ASSERT_TRUE(stamp.has_value()) << "frame " << n;
        EXPECT_EQ(*stamp, n);
        const bool mark =
            framestamp::ReadSyncMark(luma.data(), luma.stride(), luma.width(), luma.height(), luma.pixelStep());
        EXPECT_EQ(mark, framestamp::InSyncWindow(pts)) << "frame " << n << " at " << pts << " ns";
        marked += mark;
    }
    // Both kinds of frame were seen: 3 marked frames per window.
    EXPECT_GE(marked, 2);
    EXPECT_LE(marked, 4);
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CameraPacing, NothingIsProducedUntilPlaying)
{
    kxtest::Pipeline pipeline("kestrovacamsrc ! video/x-raw,width=160,height=120 ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    EXPECT_EQ(pipeline.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL) << "a live source";
    EXPECT_FALSE(kxtest::Pull(sink, 400 * GST_MSECOND)) << "a frame while PAUSED";

    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Sample sample = kxtest::Pull(sink);
    ASSERT_TRUE(sample);
    EXPECT_EQ(GST_BUFFER_OFFSET(gst_sample_get_buffer(sample.get())), 0u);

    // Paused again, the camera stops; it resumes with the next frame number.
    ASSERT_NE(pipeline.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    while (kxtest::Pull(sink, 200 * GST_MSECOND)) {
    }
    EXPECT_FALSE(kxtest::Pull(sink, 300 * GST_MSECOND)) << "a frame while PAUSED";
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Sample resumed = kxtest::Pull(sink);
    ASSERT_TRUE(resumed);
    EXPECT_GT(GST_BUFFER_OFFSET(gst_sample_get_buffer(resumed.get())), 0u);
}

TEST(CameraPacing, AStalledConsumerLosesFramesLikeADriverQueue)
{
    kxtest::Pipeline pipeline("kestrovacamsrc name=cam ! video/x-raw,width=160,height=120 ! "
                              "appsink name=sink sync=false max-buffers=1");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // The latest frame the camera handed on (its streaming thread then waits
    // for the sink to make room).
    std::atomic<GstClockTime> lastPushed{GST_CLOCK_TIME_NONE};
    gst::Pad cameraOut(gst_element_get_static_pad(pipeline.ByName("cam").get(), "src"), gst::Adopt);
    gst_pad_add_probe(cameraOut.get(), GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                          static_cast<std::atomic<GstClockTime>*>(data)->store(
                              GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
                          return GST_PAD_PROBE_OK;
                      },
                      &lastPushed, nullptr);
    gst::Sample firstSample = kxtest::Pull(sink);
    ASSERT_TRUE(firstSample);
    const GstClockTime first = GST_BUFFER_PTS(gst_sample_get_buffer(firstSample.get()));

    // Nobody takes frames until the camera's clock is well over the one
    // second a driver buffers past the last frame it could hand on.
    ASSERT_TRUE(kxtest::WaitUntil(
        [&] {
            const GstClockTime pushed = lastPushed;
            const GstClockTime now = pipeline.RunningTime();
            return GST_CLOCK_TIME_IS_VALID(pushed) && GST_CLOCK_TIME_IS_VALID(now) &&
                   now >= pushed + 1600 * GST_MSECOND;
        },
        60 * GST_SECOND))
        << "the camera's clock did not move on";
    guint64 previous = 0;
    bool jumped = false;
    for (int i = 0; i < 5; ++i) {
        gst::Sample sample = kxtest::Pull(sink);
        ASSERT_TRUE(sample);
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        const guint64 n = GST_BUFFER_OFFSET(buffer);
        ASSERT_GT(n, previous) << "frame numbers only go up";
        if (n > previous + 1) {
            jumped = true;
            EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) << "a gap is marked discont";
        }
        // Lost frames leave the survivors on the grid, stamped with their number.
        EXPECT_EQ(GST_BUFFER_PTS(buffer) - first, FrameOffset(n));
        kxtest::LumaFrame luma(sample);
        ASSERT_TRUE(luma.ok());
        EXPECT_EQ(framestamp::ReadStamp(luma.data(), luma.stride(), 160, 120, luma.pixelStep()),
                  std::optional<std::uint16_t>(n & 0xFFFF));
        previous = n;
    }
    EXPECT_TRUE(jumped) << "no frame was lost after a 1.6 s stall";
}

TEST(CameraPacing, ReportsOneFrameOfLiveLatency)
{
    kxtest::Pipeline pipeline(
        "kestrovacamsrc name=cam ! video/x-raw,width=320,height=240,framerate=15/1 ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Sample sample = kxtest::Pull(pipeline.ByName("sink"));
    ASSERT_TRUE(sample);
    EXPECT_EQ(GST_BUFFER_DURATION(gst_sample_get_buffer(sample.get())), GST_SECOND / 15);

    gst::Query query(gst_query_new_latency(), gst::Adopt);
    gst::Element cam = pipeline.ByName("cam");
    gst::Pad pad(gst_element_get_static_pad(cam.get(), "src"), gst::Adopt);
    ASSERT_TRUE(gst_pad_query(pad.get(), query.get()));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(query.get(), &live, &min, &max);
    EXPECT_TRUE(live);
    EXPECT_EQ(min, GST_SECOND / 15);
    EXPECT_GE(max, min);
}

TEST(CameraPacing, NotLiveRunsFromZeroAndEnds)
{
    kxtest::Pipeline pipeline("kestrovacamsrc is-live=false num-buffers=12 ! video/x-raw,width=176,height=144 ! "
                              "appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    int n = 0;
    while (gst::Sample sample = kxtest::Pull(sink)) {
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        EXPECT_EQ(GST_BUFFER_PTS(buffer), FrameOffset(n));
        kxtest::LumaFrame luma(sample);
        ASSERT_TRUE(luma.ok());
        EXPECT_EQ(framestamp::ReadStamp(luma.data(), luma.stride(), 176, 144, luma.pixelStep()),
                  std::optional<std::uint16_t>(n));
        ++n;
    }
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink.get())));
}

// Rewrites the encoder's output to running time starting at 0, the way the
// program's file writer does: avenc_wmv2 shifts its timestamps by 1000 hours
// and asfmux writes them as they come. (avenc_wmv2 ignores its bitrate and
// stays at its coarsest quantiser: the hardest case for the stamp.)
GstPadProbeReturn RebaseToRunningTime(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* segment = static_cast<GstSegment*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* incoming = nullptr;
            gst_event_parse_segment(event, &incoming);
            gst_segment_copy_into(incoming, segment);
            GstSegment zero;
            gst_segment_init(&zero, GST_FORMAT_TIME);
            gst::Event replaced(event, gst::Adopt);
            GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_segment(&zero);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    auto toRunning = [segment](GstClockTime t) {
        if (!GST_CLOCK_TIME_IS_VALID(t))
            return t;
        guint64 running = 0;
        return gst_segment_to_running_time_full(segment, GST_FORMAT_TIME, t, &running) > 0 ? running : 0;
    };
    GST_BUFFER_PTS(buffer) = toRunning(GST_BUFFER_PTS(buffer));
    GST_BUFFER_DTS(buffer) = toRunning(GST_BUFFER_DTS(buffer));
    return GST_PAD_PROBE_OK;
}

TEST(CameraRecording, StampSurvivesLowBitrateWmv2)
{
    constexpr int kFrames = 60;
    kxtest::TempDir dir;
    const std::string file = dir.File("stamp.wmv");
    kxtest::Pipeline pipeline("kestrovacamsrc num-buffers=" + std::to_string(kFrames)
                              + " ! video/x-raw,format=YUY2,width=640,height=480 ! videoconvert ! "
                                "avenc_wmv2 name=enc bitrate=75264 ! asfmux ! filesink location="
                              + file);
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst::Element enc = pipeline.ByName("enc");
    gst::Pad encSrc(gst_element_get_static_pad(enc.get(), "src"), gst::Adopt);
    gst_pad_add_probe(encSrc.get(),
                      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      RebaseToRunningTime, &segment, nullptr);

    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    gst::Message msg = pipeline.WaitMessage(GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 20 * GST_SECOND);
    ASSERT_TRUE(msg) << "no EOS";
    ASSERT_EQ(GST_MESSAGE_TYPE(msg.get()), GST_MESSAGE_EOS);
    pipeline.SetState(GST_STATE_NULL);

    int status = 0;
    const std::string gray =
        kxtest::RunCommand("ffmpeg -nostdin -v error -i '" + file + "' -f rawvideo -pix_fmt gray -", &status);
    ASSERT_EQ(status, 0);
    constexpr size_t kFrameBytes = 640 * 480;
    ASSERT_EQ(gray.size() % kFrameBytes, 0u);
    // ffmpeg 5.1 stops short of the last frames that asfmux writes (GStreamer's
    // asfdemux reads them all): allow the tail to be missing, nothing else.
    const size_t decoded = gray.size() / kFrameBytes;
    EXPECT_LE(decoded, size_t(kFrames));
    EXPECT_GE(decoded, size_t(kFrames - 3));
    for (size_t i = 0; i < decoded; ++i) {
        const auto* luma = reinterpret_cast<const std::uint8_t*>(gray.data() + i * kFrameBytes);
        const auto stamp = framestamp::ReadStamp(luma, 640, 640, 480);
        ASSERT_TRUE(stamp.has_value()) << "decoded frame " << i;
        EXPECT_EQ(*stamp, i) << "decoded frame " << i;
    }
}

// The scene property: the camera shows the room, frame for frame the
// painter's pictures (so a reader can paint any frame it recorded again).
TEST(CameraScene, TheNoisyRoomIsThePaintersFrameForFrame)
{
    kxtest::Pipeline pipeline("kestrovacamsrc is-live=false scene=noisy num-buffers=4 "
                              "! video/x-raw,format=YUY2,width=176,height=144 ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline.ok()) << pipeline.parseError();
    gst::Element sink = pipeline.ByName("sink");
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    const NaturalScene painter(176, 144, NaturalScene::Kind::Noisy);
    std::vector<std::uint8_t> expected(painter.Yuy2Size());
    std::uint32_t n = 0;
    while (gst::Sample sample = kxtest::Pull(sink)) {
        SCOPED_TRACE(n);
        painter.PaintYuy2(expected.data(), 2 * 176, n++);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(sample.get()), &map, GST_MAP_READ));
        const std::vector<std::uint8_t> got(map.data, map.data + map.size);
        gst_buffer_unmap(gst_sample_get_buffer(sample.get()), &map);
        EXPECT_EQ(got, expected);
    }
    EXPECT_EQ(n, 4u);
}

}  // namespace
