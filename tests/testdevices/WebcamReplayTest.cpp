// SPDX-License-Identifier: GPL-3.0-or-later
// The replayed USB webcams: real cameras' caps as v4l2src reports them,
// listed by the device monitor and answered by their elements in READY,
// stamped frames in their YUY2 and MJPG formats, and the faults of a real
// camera: a camera that another program streams from, H.264 it lists.
#include "testdevices/FrameStamp.h"
#include "testdevices/WebcamCaps.h"
#include "tests/testdevices/TestPipeline.h"

#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string CapsText(const GstCaps* caps)
{
    gst::String text(gst_caps_to_string(caps));
    return text ? text.get() : "";
}

// The fixture as gst_caps_to_string() prints it after parsing.
std::string FixtureText(const char* fixture)
{
    gst::Caps caps(gst_caps_from_string(fixture), gst::Adopt);
    return caps ? CapsText(caps.get()) : "(unparsable)";
}

std::string StringField(const GstStructure* s, const char* field)
{
    const char* v = gst_structure_get_string(s, field);
    return v ? v : "";
}

// ---- the fixtures ----------------------------------------------------------

struct Fixture {
    const char* label;
    const char* caps;
    guint structures;
    std::vector<const char*> media;  // in v4l2src's order
};

const Fixture kFixtures[] = {
    {"C920", webcamcaps::kHdProWebcamC920, 19 + 17 + 17, {"video/x-raw", "image/jpeg", "video/x-h264"}},
    {"C525", webcamcaps::kHdWebcamC525, 25 + 25, {"video/x-raw", "image/jpeg"}},
};

// The fields of a probed structure, in v4l2src's order.
std::string FieldNames(const GstStructure* s)
{
    std::string names;
    for (int i = 0; i < gst_structure_n_fields(s); ++i)
        names += std::string(i ? "," : "") + gst_structure_nth_field_name(s, guint(i));
    return names;
}

std::string ExpectedFieldNames(const GstStructure* s)
{
    const std::string size = "width,height,pixel-aspect-ratio,framerate";
    if (gst_structure_has_name(s, "video/x-raw"))
        return "format," + size;
    if (gst_structure_has_name(s, "video/x-h264"))
        return "stream-format,alignment," + size;
    return size;
}

// Frame rates of a structure, highest first as the driver lists them.
std::vector<double> Rates(const GstStructure* s)
{
    std::vector<double> rates;
    const GValue* v = gst_structure_get_value(s, "framerate");
    auto add = [&rates](const GValue* f) {
        rates.push_back(double(gst_value_get_fraction_numerator(f)) / gst_value_get_fraction_denominator(f));
    };
    if (v && GST_VALUE_HOLDS_FRACTION(v))
        add(v);
    else if (v && GST_VALUE_HOLDS_LIST(v))
        for (guint i = 0; i < gst_value_list_get_size(v); ++i)
            add(gst_value_list_get_value(v, i));
    return rates;
}

TEST(WebcamFixtures, AreOrderedAsV4l2srcProbesAUvcCamera)
{
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.label);
        gst::Caps caps(gst_caps_from_string(f.caps), gst::Adopt);
        ASSERT_TRUE(caps);
        EXPECT_EQ(CapsText(caps.get()), f.caps) << "not as gst_caps_to_string() prints it";
        ASSERT_EQ(gst_caps_get_size(caps.get()), f.structures);

        size_t media = 0;
        int previousArea = 0;
        for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
            const GstStructure* s = gst_caps_get_structure(caps.get(), i);
            SCOPED_TRACE("structure " + std::to_string(i));
            // Formats in v4l2src's preference, each once.
            if (!gst_structure_has_name(s, f.media[media])) {
                ++media;
                previousArea = 0;
                ASSERT_LT(media, f.media.size());
                ASSERT_TRUE(gst_structure_has_name(s, f.media[media])) << gst_structure_get_name(s);
            }
            EXPECT_EQ(FieldNames(s), ExpectedFieldNames(s));
            if (gst_structure_has_name(s, "video/x-raw")) {
                EXPECT_EQ(StringField(s, "format"), "YUY2");
            }
            // Fixed sizes, largest area first.
            int w = 0, h = 0, parN = 0, parD = 0;
            ASSERT_TRUE(gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h));
            if (previousArea) {
                EXPECT_LT(w * h, previousArea);
            }
            previousArea = w * h;
            EXPECT_TRUE(gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD) && parN == 1 && parD == 1);
            // Rates highest first; one rate is a plain fraction.
            const std::vector<double> rates = Rates(s);
            ASSERT_FALSE(rates.empty());
            EXPECT_EQ(GST_VALUE_HOLDS_LIST(gst_structure_get_value(s, "framerate")), rates.size() > 1);
            for (size_t r = 1; r < rates.size(); ++r)
                EXPECT_LT(rates[r], rates[r - 1]);
        }
        EXPECT_EQ(media + 1, f.media.size()) << "a format is missing";
    }
}

// ---- the devices -------------------------------------------------------------

struct Webcam {
    const char* label;
    const char* name;
    const char* card;
    const char* caps;
    const char* path;
};

void PrintTo(const Webcam& w, std::ostream* os)
{
    *os << w.name;
}

const Webcam kWebcams[] = {
    {"C920", "HD Pro Webcam C920", "HD Pro Webcam C920", webcamcaps::kHdProWebcamC920, "/dev/video0"},
    {"C525", "HD Webcam C525", "HD Webcam C525", webcamcaps::kHdWebcamC525, "/dev/video2"},
    {"BusyC920", "HD Pro Webcam C920 (busy)", "HD Pro Webcam C920", webcamcaps::kHdProWebcamC920, "/dev/video4"},
};

class WebcamDevice : public ::testing::TestWithParam<Webcam> {};

TEST_P(WebcamDevice, IsListedLikeAV4l2CameraAndAnswersItsCapsInReady)
{
    const Webcam& want = GetParam();
    gst::Device device = kxtest::FindDevice(want.name);
    ASSERT_TRUE(device);
    gst::String cls(gst_device_get_device_class(device.get()));
    EXPECT_STREQ(cls.get(), "Video/Source");
    gst::Caps deviceCaps(gst_device_get_caps(device.get()), gst::Adopt);
    ASSERT_TRUE(deviceCaps);
    EXPECT_EQ(CapsText(deviceCaps.get()), FixtureText(want.caps));

    gst::Structure props(gst_device_get_properties(device.get()));
    ASSERT_TRUE(props);
    gboolean udev = FALSE;
    EXPECT_TRUE(gst_structure_get_boolean(props.get(), "udev-probed", &udev) && udev);
    EXPECT_EQ(StringField(props.get(), "device.api"), "v4l2");
    EXPECT_EQ(StringField(props.get(), "device.path"), want.path);
    EXPECT_EQ(StringField(props.get(), "device.subsystem"), "video4linux");
    EXPECT_EQ(StringField(props.get(), "device.product.name"), want.card);
    EXPECT_EQ(StringField(props.get(), "v4l2.device.driver"), "uvcvideo");
    EXPECT_EQ(StringField(props.get(), "v4l2.device.card"), want.card);
    EXPECT_FALSE(gst_structure_has_field(props.get(), "api.v4l2.path")) << "a PipeWire key";

    // Opened, the element answers the same caps, in the same order.
    kxtest::Pipeline pipeline(gst::Element(gst_device_create_element(device.get(), "cam"), gst::Adopt));
    ASSERT_EQ(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    gst::Element cam = pipeline.ByName("cam");
    gst::Pad pad(gst_element_get_static_pad(cam.get(), "src"), gst::Adopt);
    ASSERT_TRUE(pad);
    gst::Caps padCaps(gst_pad_query_caps(pad.get(), nullptr), gst::Adopt);
    EXPECT_EQ(CapsText(padCaps.get()), FixtureText(want.caps));
}

INSTANTIATE_TEST_SUITE_P(Replayed, WebcamDevice, ::testing::ValuesIn(kWebcams),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- streams -----------------------------------------------------------------

gst::Element DeviceElement(const char* displayName)
{
    gst::Device device = kxtest::FindDevice(displayName);
    if (!device)
        return {};
    return gst::Element(gst_device_create_element(device.get(), "cam"), gst::Adopt);
}

// A pipeline from the camera through `chain` to an appsink named sink.
struct CameraPipeline {
    gst::Element cam;
    kxtest::Pipeline pipeline;

    CameraPipeline(const char* device, const std::string& chain)
        : cam(DeviceElement(device)),
          pipeline("capsfilter name=filter caps=" + chain + " ! appsink name=sink sync=false")
    {
    }
    // Adds and links the camera; false when something is missing.
    bool Assemble()
    {
        if (!cam || !pipeline.ok())
            return false;
        gst_bin_add(GST_BIN(pipeline.get()), cam.get());  // the bin takes its own reference
        return gst_element_link(cam.get(), pipeline.ByName("filter").get());
    }
};

struct StreamCase {
    const char* label;
    const char* device;
    const char* media;  // video/x-raw (YUY2) or image/jpeg
    int width;
    int height;
    int fpsN;
    int fpsD;
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.label;
}

const StreamCase kStreams[] = {
    {"C920_Yuy2_1280x720_10fps", "HD Pro Webcam C920", "video/x-raw", 1280, 720, 10, 1},
    {"C920_Mjpg_1920x1080_30fps", "HD Pro Webcam C920", "image/jpeg", 1920, 1080, 30, 1},
    {"C525_Yuy2_160x120_7_5fps", "HD Webcam C525", "video/x-raw", 160, 120, 15, 2},
    {"C525_Mjpg_1184x656_24fps", "HD Webcam C525", "image/jpeg", 1184, 656, 24, 1},
};

class WebcamStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WebcamStream, DeliversStampedFramesAtTheNegotiatedSizeAndRate)
{
    const StreamCase& c = GetParam();
    const std::string size = ",width=" + std::to_string(c.width) + ",height=" + std::to_string(c.height)
                             + ",framerate=" + std::to_string(c.fpsN) + "/" + std::to_string(c.fpsD);
    const bool jpeg = std::string(c.media) == "image/jpeg";
    const std::string chain = jpeg ? "image/jpeg" + size + " ! jpegdec ! video/x-raw,format=I420"
                                   : "video/x-raw,format=YUY2" + size;
    CameraPipeline p(c.device, chain);
    ASSERT_TRUE(p.Assemble()) << p.pipeline.parseError();
    ASSERT_NE(p.pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

    gst::Element sink = p.pipeline.ByName("sink");
    GstClockTime first = GST_CLOCK_TIME_NONE;
    for (int n = 0; n < 3; ++n) {
        gst::Sample sample = kxtest::Pull(sink);
        ASSERT_TRUE(sample) << "no frame " << n;
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample.get()));
        if (n == 0)
            first = pts;
        EXPECT_EQ(pts - first, gst_util_uint64_scale(guint64(n), GST_SECOND * guint64(c.fpsD), guint64(c.fpsN)));
        kxtest::LumaFrame luma(sample);
        ASSERT_TRUE(luma.ok());
        EXPECT_EQ(luma.width(), c.width);
        EXPECT_EQ(luma.height(), c.height);
        EXPECT_EQ(framestamp::ReadStamp(luma.data(), luma.stride(), luma.width(), luma.height(), luma.pixelStep()),
                  std::optional<std::uint16_t>(n))
            << "frame " << n;
    }

    // The camera itself streams the format asked for.
    gst::Pad pad(gst_element_get_static_pad(p.cam.get(), "src"), gst::Adopt);
    gst::Caps current(gst_pad_get_current_caps(pad.get()), gst::Adopt);
    ASSERT_TRUE(current);
    const GstStructure* s = gst_caps_get_structure(current.get(), 0);
    EXPECT_TRUE(gst_structure_has_name(s, c.media)) << CapsText(current.get());
    int w = 0, h = 0, n = 0, d = 0;
    EXPECT_TRUE(gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h));
    EXPECT_TRUE(gst_structure_get_fraction(s, "framerate", &n, &d));
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(n, c.fpsN);
    EXPECT_EQ(d, c.fpsD);
}

INSTANTIATE_TEST_SUITE_P(Formats, WebcamStream, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- faults ------------------------------------------------------------------

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(WebcamFaults, BusyCameraOpensButFailsToStreamLikeV4l2srcOnAHeldCamera)
{
    CameraPipeline p("HD Pro Webcam C920 (busy)", "video/x-raw,format=YUY2,width=640,height=480");
    ASSERT_TRUE(p.Assemble()) << p.pipeline.parseError();
    ASSERT_EQ(p.pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS) << "opening works";
    // Streaming starts on the way to PAUSED; the state change may already
    // report the failure. The bus tells what it was.
    gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING);

    gst::Message msg = p.pipeline.WaitMessage(GST_MESSAGE_ERROR, 10 * GST_SECOND);
    ASSERT_TRUE(msg) << "streaming never failed";
    EXPECT_EQ(GST_MESSAGE_SRC(msg.get()), GST_OBJECT(p.cam.get()));
    const kxtest::ParsedError busy = kxtest::ParseError(msg);
    EXPECT_EQ(busy.domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(busy.code, GST_RESOURCE_ERROR_BUSY);
    EXPECT_EQ(busy.message, "Device '/dev/video4' is busy");
    EXPECT_TRUE(EndsWith(busy.debug, std::string("Call to S_FMT failed for YUYV @ 640x480: ") + g_strerror(EBUSY)))
        << busy.debug;

    // Then GstBaseSrc gives up on negotiation, as it does for v4l2src.
    gst::Message next = p.pipeline.WaitMessage(GST_MESSAGE_ERROR, 10 * GST_SECOND);
    ASSERT_TRUE(next);
    const kxtest::ParsedError stream = kxtest::ParseError(next);
    EXPECT_EQ(stream.domain, GST_STREAM_ERROR);
    EXPECT_NE(stream.debug.find("not-negotiated"), std::string::npos) << stream.debug;
    EXPECT_FALSE(kxtest::Pull(p.pipeline.ByName("sink"), 0)) << "a frame from a busy camera";
}

TEST(WebcamFaults, H264IsListedButNegotiatingItFailsClearly)
{
    CameraPipeline p("HD Pro Webcam C920", "video/x-h264,width=1920,height=1080");
    ASSERT_TRUE(p.Assemble()) << p.pipeline.parseError();
    gst_element_set_state(p.pipeline.get(), GST_STATE_PLAYING);

    gst::Message msg = p.pipeline.WaitMessage(GST_MESSAGE_ERROR, 10 * GST_SECOND);
    ASSERT_TRUE(msg);
    EXPECT_EQ(GST_MESSAGE_SRC(msg.get()), GST_OBJECT(p.cam.get()));
    const kxtest::ParsedError error = kxtest::ParseError(msg);
    EXPECT_EQ(error.domain, GST_CORE_ERROR);
    EXPECT_EQ(error.code, GST_CORE_ERROR_NEGOTIATION);
    EXPECT_EQ(error.message, "The replayed camera does not produce H.264");
    EXPECT_FALSE(kxtest::Pull(p.pipeline.ByName("sink"), 0));
}

}  // namespace
