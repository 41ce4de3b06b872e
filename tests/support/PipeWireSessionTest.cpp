// SPDX-License-Identifier: GPL-3.0-or-later
// The private PipeWire session: what GStreamer's pipewire and pulse providers
// in this process list of its nodes, that the nodes carry the synthetic
// devices' pictures and sound, and that a removed node is gone from the list.
#include "testdevices/FrameStamp.h"
#include "tests/support/Devices.h"
#include "tests/support/PipeWireSession.h"

#include <QElapsedTimer>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace {

constexpr GstClockTime kSampleTimeout = 20 * GST_SECOND;

std::vector<const ListedDevice*> Find(const std::vector<ListedDevice>& devices, const QString& displayName,
                                      const QString& factory)
{
    std::vector<const ListedDevice*> found;
    for (const auto& d : devices) {
        if (d.displayName == displayName && d.factory == factory)
            found.push_back(&d);
    }
    return found;
}

QString Property(const ListedDevice& d, const char* name)
{
    gst::Structure properties(gst_device_get_properties(d.device.get()));
    const char* value = properties ? gst_structure_get_string(properties.get(), name) : nullptr;
    return QString::fromUtf8(value);
}

// device's element ! [convert] ! capsfilter ! appsink, playing.
class Capture {
public:
    Capture(const ListedDevice& d, const char* convert, const QString& caps)
    {
        pipeline_ = gst::Pipeline(GST_PIPELINE(gst_pipeline_new(nullptr)), gst::Adopt);
        gst::Element source(gst_device_create_element(d.device.get(), nullptr), gst::Adopt);
        gst::Element converter = convert ? gst::Make(convert) : gst::Element();
        gst::Element filter = gst::Make("capsfilter");
        sink_ = gst::Make("appsink");
        if (!source || (convert && !converter) || !filter || !sink_)
            return;
        gst::Caps filterCaps(gst_caps_from_string(caps.toUtf8().constData()), gst::Adopt);
        g_object_set(filter.get(), "caps", filterCaps.get(), nullptr);
        g_object_set(sink_.get(), "sync", FALSE, nullptr);
        std::vector<GstElement*> chain {source.get()};
        if (converter)
            chain.push_back(converter.get());
        chain.push_back(filter.get());
        chain.push_back(sink_.get());
        for (GstElement* e : chain)
            gst_bin_add(GST_BIN(pipeline_.get()), e);
        for (size_t i = 0; i + 1 < chain.size(); ++i) {
            if (!gst_element_link(chain[i], chain[i + 1]))
                return;
        }
        ok_ = gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    ~Capture()
    {
        if (pipeline_)
            gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_NULL);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    bool ok() const { return ok_; }
    // The next sample, or none when none came within the bound.
    gst::Sample Pull()
    {
        return gst::Sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), kSampleTimeout), gst::Adopt);
    }

private:
    gst::Pipeline pipeline_;
    gst::Element sink_;
    bool ok_ = false;
};

// The frames the camera node delivers are the test camera's, in order.
void ExpectStampedFrames(Capture& capture)
{
    std::optional<std::uint16_t> last;
    for (int n = 0; n < 10; ++n) {
        gst::Sample sample = capture.Pull();
        ASSERT_TRUE(sample) << "no frame " << n;
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())));
        EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_YUY2);
        EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 640);
        EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 480);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        ASSERT_EQ(map.size, 640u * 480u * 2u);
        const auto stamp = framestamp::ReadStamp(map.data, 640 * 2, 640, 480, 2);
        gst_buffer_unmap(buffer, &map);
        ASSERT_TRUE(stamp) << "frame " << n << " is not a test camera frame";
        if (last) {
            EXPECT_GT(*stamp, *last) << "frame " << n;
        }
        last = stamp;
    }
}

// The microphone node carries the test microphone's tone (half full scale in
// the first 100 ms of every second), so within two seconds a sample is loud.
void ExpectTone(const ListedDevice& microphone)
{
    Capture capture(microphone, "audioconvert", kPipeWireMicrophoneCaps);
    ASSERT_TRUE(capture.ok());
    float peak = 0;
    std::uint64_t frames = 0;
    while (peak < 0.4f && frames < 48000u * 3u) {
        gst::Sample sample = capture.Pull();
        ASSERT_TRUE(sample) << "no samples after " << frames << " frames";
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        const auto* values = reinterpret_cast<const float*>(map.data);
        for (size_t i = 0; i < map.size / sizeof(float); ++i)
            peak = std::max(peak, std::fabs(values[i]));
        frames += map.size / (2 * sizeof(float));
        gst_buffer_unmap(buffer, &map);
    }
    EXPECT_GT(peak, 0.4f) << "no tone in " << frames << " frames";
    EXPECT_LT(peak, 0.6f);
}

double ProbeMs(std::vector<ListedDevice>* devices)
{
    QElapsedTimer timer;
    timer.start();
    *devices = ListDevices();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

TEST(PipeWireSessionTest, NodesCarryTheSyntheticDevicesAndVanishWhenRemoved)
{
    PipeWireSession session;
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    const auto camera = session.AddCamera(QStringLiteral("HD Pro Webcam C920"));
    ASSERT_TRUE(camera) << session.Error().toStdString();
    const auto microphone = session.AddMicrophone(QStringLiteral("Kestrova USB Microphone"));
    ASSERT_TRUE(microphone) << session.Error().toStdString();

    const auto devices = ListDevices();
    for (const char* factory : {"pipewiresrc", "pulsesrc"}) {
        SCOPED_TRACE(factory);
        const auto microphones = Find(devices, microphone.description, QString::fromLatin1(factory));
        ASSERT_EQ(microphones.size(), 1u);
        ExpectTone(*microphones[0]);
    }
    const auto cameras = Find(devices, camera.description, QStringLiteral("pipewiresrc"));
    ASSERT_EQ(cameras.size(), 1u);
    {
        Capture capture(*cameras[0], nullptr, kPipeWireCameraCaps);
        ASSERT_TRUE(capture.ok());
        ExpectStampedFrames(capture);
        // Pulled out while in use.
        ASSERT_TRUE(session.Remove(camera)) << session.Error().toStdString();
    }
    const auto after = ListDevices();
    EXPECT_TRUE(Find(after, camera.description, QStringLiteral("pipewiresrc")).empty());
    EXPECT_EQ(Find(after, microphone.description, QStringLiteral("pipewiresrc")).size(), 1u);
}

struct ListingCase {
    const char* label;
    bool pulse;
    size_t microphonesViaPulse;
};

void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.label;
}

class PipeWireListing : public ::testing::TestWithParam<ListingCase> {};

// The camera is listed once, through pipewiresrc, with the caps it was
// published in; the microphone through pipewiresrc, and through pulsesrc
// as the same node (node.name, object.serial) while pipewire-pulse runs.
TEST_P(PipeWireListing, CameraOnceMicrophoneThroughEachProvider)
{
    PipeWireSession::Options options;
    options.pulse = GetParam().pulse;
    PipeWireSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    const auto camera = session.AddCamera(QStringLiteral("Integrated Camera: Integrated C"));
    ASSERT_TRUE(camera) << session.Error().toStdString();
    const auto microphone = session.AddMicrophone(QStringLiteral("Studio Mic 2"));
    ASSERT_TRUE(microphone) << session.Error().toStdString();

    std::vector<ListedDevice> devices;
    const double ms = ProbeMs(&devices);
    std::printf("device monitor probe with the session running: %.1f ms\n", ms);
    RecordProperty("probe_ms", static_cast<int>(ms));

    int cameras = 0;
    for (const auto& d : devices)
        cameras += d.displayName == camera.description ? 1 : 0;
    EXPECT_EQ(cameras, 1);
    const auto viaPipeWire = Find(devices, camera.description, QStringLiteral("pipewiresrc"));
    ASSERT_EQ(viaPipeWire.size(), 1u);
    gst::Caps caps(gst_device_get_caps(viaPipeWire[0]->device.get()), gst::Adopt);
    gst::Caps published(gst_caps_from_string(kPipeWireCameraCaps.toUtf8().constData()), gst::Adopt);
    EXPECT_TRUE(caps && gst_caps_is_equal(caps.get(), published.get()));

    const auto micViaPipeWire = Find(devices, microphone.description, QStringLiteral("pipewiresrc"));
    const auto micViaPulse = Find(devices, microphone.description, QStringLiteral("pulsesrc"));
    ASSERT_EQ(micViaPipeWire.size(), 1u);
    ASSERT_EQ(micViaPulse.size(), GetParam().microphonesViaPulse);
    for (const ListedDevice* d : micViaPulse) {
        EXPECT_EQ(Property(*d, "node.name"), Property(*micViaPipeWire[0], "node.name"));
        EXPECT_EQ(Property(*d, "object.serial"), Property(*micViaPipeWire[0], "object.serial"));
    }
}

const ListingCase kListings[] = {
    {"WithPulse", true, 1},
    {"WithoutPulse", false, 0},
};
INSTANTIATE_TEST_SUITE_P(PipeWireSessionTest, PipeWireListing, ::testing::ValuesIn(kListings),
                         [](const auto& info) { return std::string(info.param.label); });

// With no daemon at all, probing returns (the providers find nothing to talk
// to) and still lists the synthetic devices; nothing can be published.
TEST(PipeWireSessionTest, WithoutDaemonsProbingReturns)
{
    PipeWireSession::Options options;
    options.daemons = false;
    PipeWireSession session(options);
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    EXPECT_FALSE(session.AddCamera(QStringLiteral("Nowhere Camera")));

    // On a thread of its own, so that a hanging probe fails the test rather
    // than blocking it.
    struct Result {
        std::vector<ListedDevice> devices;
        double ms = 0;
    };
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    std::thread([promise] {
        Result r;
        r.ms = ProbeMs(&r.devices);
        promise->set_value(std::move(r));
    }).detach();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "probing hangs";
    const Result result = future.get();
    std::printf("device monitor probe with no daemon: %.1f ms\n", result.ms);
    RecordProperty("probe_ms", static_cast<int>(result.ms));

    for (const auto& d : result.devices) {
        EXPECT_NE(d.factory, QStringLiteral("pipewiresrc")) << d.displayName.toStdString();
        EXPECT_NE(d.factory, QStringLiteral("pulsesrc")) << d.displayName.toStdString();
    }
    EXPECT_EQ(Find(result.devices, kTestCamera, QStringLiteral("kestrovacamsrc")).size(), 1u);
}

}  // namespace
