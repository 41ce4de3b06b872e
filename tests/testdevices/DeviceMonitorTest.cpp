// SPDX-License-Identifier: GPL-3.0-or-later
// The synthetic devices as the program finds them: through GStreamer's device
// monitor, from the plugin in GST_PLUGIN_PATH (KESTROVA_TEST_FAULTS=1 is set
// by the test environment).
#include "testdevices/DeviceProvider.h"
#include "tests/testdevices/TestPipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ExpectedDevice {
    const char* name;
    const char* deviceClass;
    const char* id;
    const char* factory;
    const char* mode;  // kestrovacamsrc mode nick, or nullptr
    const char* path;  // device.path; nullptr: "kestrova:" + id
};

const ExpectedDevice kAllDevices[] = {
    {"Kestrova Test Camera", "Video/Source", "camera", "kestrovacamsrc", "normal", nullptr},
    {"Kestrova Test Microphone", "Audio/Source", "microphone", "kestrovamicsrc", nullptr, nullptr},
    {"Kestrova Busy Camera", "Video/Source", "busy-camera", "kestrovacamsrc", "busy", nullptr},
    {"Kestrova H.264 Camera", "Video/Source", "h264-camera", "kestrovah264src", nullptr, nullptr},
    {"Kestrova Pinless Device", "Video/Source", "pinless", "kestrovapinless", nullptr, nullptr},
    {"Kestrova Unplugged Camera", "Video/Source", "unplugged-camera", "kestrovacamsrc", "unplugged", nullptr},
    {"Kestrova Low Light Camera", "Video/Source", "low-light-camera", "kestrovacamsrc", "low-light", nullptr},
    {"Kestrova Muted Microphone", "Audio/Source", "muted-microphone", "kestrovamicsrc", nullptr, nullptr},
    {"HD Pro Webcam C920", "Video/Source", "webcam-c920", "kestrovawebcamsrc", nullptr, "/dev/video0"},
    {"HD Webcam C525", "Video/Source", "webcam-c525", "kestrovawebcamsrc", nullptr, "/dev/video2"},
    {"HD Pro Webcam C920 (busy)", "Video/Source", "webcam-c920-busy", "kestrovawebcamsrc", nullptr, "/dev/video4"},
};

std::vector<std::string> Names(const std::vector<gst::Device>& devices)
{
    std::vector<std::string> names;
    for (const gst::Device& d : devices)
        names.push_back(kxtest::DisplayName(d.get()));
    return names;
}

std::string StringField(const GstStructure* s, const char* field)
{
    const char* v = gst_structure_get_string(s, field);
    return v ? v : "";
}

std::string EnumNick(GObject* object, const char* property)
{
    GParamSpec* param = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    if (!param || !G_IS_PARAM_SPEC_ENUM(param))
        return "";
    gint raw = 0;
    g_object_get(object, property, &raw, nullptr);
    GEnumValue* ev = g_enum_get_value(G_PARAM_SPEC_ENUM(param)->enum_class, raw);
    return ev ? ev->value_nick : "";
}

class DeviceList : public ::testing::TestWithParam<bool> {};

TEST_P(DeviceList, ListsAllDevicesInOrderWhenFaultsAreEnabled)
{
    kxtest::ScopedEnv faults(kKxTestFaultsVariable, "1");
    const std::vector<gst::Device> devices = kxtest::PluginDevices(GetParam());
    ASSERT_EQ(devices.size(), std::size(kAllDevices)) << ::testing::PrintToString(Names(devices));
    for (size_t i = 0; i < devices.size(); ++i) {
        const ExpectedDevice& want = kAllDevices[i];
        GstDevice* device = devices[i].get();
        EXPECT_EQ(kxtest::DisplayName(device), want.name) << "position " << i;
        gst::String cls(gst_device_get_device_class(device));
        EXPECT_STREQ(cls.get(), want.deviceClass) << want.name;
        gst::Structure props(gst_device_get_properties(device));
        ASSERT_TRUE(props) << want.name;
        EXPECT_EQ(StringField(props.get(), "kestrova.device"), want.id);
        EXPECT_EQ(StringField(props.get(), "device.path"), want.path ? want.path : std::string("kestrova:") + want.id);
    }
}

INSTANTIATE_TEST_SUITE_P(ProbedOrStarted, DeviceList, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MonitorStarted" : "OneOffProbe"; });

TEST(DeviceListWithoutFaults, OnlyTheCameraAndTheMicrophone)
{
    kxtest::ScopedEnv faults(kKxTestFaultsVariable, nullptr);
    for (bool started : {false, true}) {
        const std::vector<std::string> names = Names(kxtest::PluginDevices(started));
        EXPECT_EQ(names, (std::vector<std::string>{"Kestrova Test Camera", "Kestrova Test Microphone"}))
            << (started ? "started monitor" : "one-off probe");
    }
    kxtest::ScopedEnv other(kKxTestFaultsVariable, "yes");
    EXPECT_EQ(kxtest::PluginDevices().size(), 2u) << "only the value 1 enables the fault devices";
}

TEST(DeviceProviderFactory, IsPrimaryAndClassedForVideoAndAudioSources)
{
    gst::Object<GstDeviceProviderFactory> factory(
        gst_device_provider_factory_find("kestrovatestdeviceprovider"), gst::Adopt);
    ASSERT_TRUE(factory);
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory.get())), guint(GST_RANK_PRIMARY));
    EXPECT_TRUE(gst_device_provider_factory_has_classes(factory.get(), "Source/Video"));
    EXPECT_TRUE(gst_device_provider_factory_has_classes(factory.get(), "Source/Audio"));
}

TEST(DeviceElements, EveryCallMakesAFreshElementOfTheRightKind)
{
    kxtest::ScopedEnv faults(kKxTestFaultsVariable, "1");
    const std::vector<gst::Device> devices = kxtest::PluginDevices();
    ASSERT_EQ(devices.size(), std::size(kAllDevices));
    for (size_t i = 0; i < devices.size(); ++i) {
        const ExpectedDevice& want = kAllDevices[i];
        gst::Element a(gst_device_create_element(devices[i].get(), nullptr), gst::Adopt);
        gst::Element b(gst_device_create_element(devices[i].get(), "named"), gst::Adopt);
        ASSERT_TRUE(a && b) << want.name;
        EXPECT_NE(a, b) << want.name << ": the same element twice";
        EXPECT_STREQ(GST_OBJECT_NAME(b.get()), "named");
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(a.get()), 1) << want.name << ": the device keeps a reference";
        GstElementFactory* factory = gst_element_get_factory(a.get());
        ASSERT_NE(factory, nullptr) << want.name;
        EXPECT_STREQ(GST_OBJECT_NAME(factory), want.factory);
        if (want.mode) {
            EXPECT_EQ(EnumNick(G_OBJECT(a.get()), "mode"), want.mode) << want.name;
        }
    }
}

// One structure of a driver-like caps list.
struct Entry {
    const char* media;
    const char* format;  // nullptr for image/jpeg
    int width;
    int height;
};

const Entry kCameraCaps[] = {
    {"video/x-raw", "YUY2", 640, 480},   {"video/x-raw", "YUY2", 160, 120},  {"video/x-raw", "YUY2", 176, 144},
    {"video/x-raw", "YUY2", 320, 240},   {"video/x-raw", "YUY2", 352, 288},  {"video/x-raw", "YUY2", 800, 600},
    {"video/x-raw", "YUY2", 960, 720},   {"video/x-raw", "YUY2", 1280, 720}, {"image/jpeg", nullptr, 640, 480},
    {"image/jpeg", nullptr, 1280, 720}, {"image/jpeg", nullptr, 1920, 1080},
};

void ExpectCameraCaps(const GstCaps* caps, const std::string& where)
{
    ASSERT_EQ(gst_caps_get_size(caps), std::size(kCameraCaps)) << where;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        const Entry& want = kCameraCaps[i];
        SCOPED_TRACE(where + " structure " + std::to_string(i));
        EXPECT_TRUE(gst_structure_has_name(s, want.media));
        if (want.format) {
            EXPECT_EQ(StringField(s, "format"), want.format);
        }
        int w = 0, h = 0, parN = 0, parD = 0;
        EXPECT_TRUE(gst_structure_get_int(s, "width", &w));
        EXPECT_TRUE(gst_structure_get_int(s, "height", &h));
        EXPECT_EQ(w, want.width);
        EXPECT_EQ(h, want.height);
        EXPECT_EQ(w % 2, 0);
        EXPECT_TRUE(gst_structure_get_fraction(s, "pixel-aspect-ratio", &parN, &parD));
        EXPECT_EQ(parN, 1);
        EXPECT_EQ(parD, 1);
        const GValue* rates = gst_structure_get_value(s, "framerate");
        ASSERT_TRUE(rates && GST_VALUE_HOLDS_LIST(rates));
        ASSERT_EQ(gst_value_list_get_size(rates), 2u);
        EXPECT_EQ(gst_value_get_fraction_numerator(gst_value_list_get_value(rates, 0)), 30);
        EXPECT_EQ(gst_value_get_fraction_numerator(gst_value_list_get_value(rates, 1)), 15);
    }
}

TEST(DeviceCaps, CameraListsYuy2At640x480FirstLikeAWebcamDriver)
{
    for (const char* name : {"Kestrova Test Camera", "Kestrova Unplugged Camera", "Kestrova Busy Camera"}) {
        gst::Device device = kxtest::FindDevice(name);
        ASSERT_TRUE(device) << name;
        gst::Caps caps(gst_device_get_caps(device.get()), gst::Adopt);
        ExpectCameraCaps(caps.get(), std::string(name) + " device caps");
    }
}

TEST(DeviceCaps, CameraElementAnswersTheSameCapsInReady)
{
    gst::Device device = kxtest::FindDevice("Kestrova Test Camera");
    ASSERT_TRUE(device);
    kxtest::Pipeline pipeline(gst::Element(gst_device_create_element(device.get(), "cam"), gst::Adopt));
    ASSERT_EQ(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    gst::Element cam = pipeline.ByName("cam");
    gst::Pad pad(gst_element_get_static_pad(cam.get(), "src"), gst::Adopt);
    ASSERT_TRUE(pad);
    gst::Caps caps(gst_pad_query_caps(pad.get(), nullptr), gst::Adopt);
    ExpectCameraCaps(caps.get(), "pad caps");
}

TEST(DeviceCaps, MicrophoneListsS16Stereo44100FirstLikeADriver)
{
    gst::Device device = kxtest::FindDevice("Kestrova Test Microphone");
    ASSERT_TRUE(device);
    gst::Caps caps(gst_device_get_caps(device.get()), gst::Adopt);
    const int rates[] = {44100, 48000, 32000, 22050, 16000, 11025, 8000};
    struct Mode {
        const char* format;
        int rate, channels;
        guint64 mask;
    };
    std::vector<Mode> modes;
    for (const char* format : {"S16LE", "U8"})
        for (int rate : rates)
            for (int channels : {2, 1})
                modes.push_back({format, rate, channels, channels == 2 ? 0x3u : 0u});
    // A USB microphone's 24 bit, and 5.1 in float.
    modes.push_back({"S24LE", 96000, 2, 0x3});
    modes.push_back({"F32LE", 48000, 6, 0x3f});
    ASSERT_EQ(gst_caps_get_size(caps.get()), modes.size());
    guint i = 0;
    for (const auto& [format, rate, channels, wantedMask] : modes) {
        const GstStructure* s = gst_caps_get_structure(caps.get(), i++);
        SCOPED_TRACE("structure " + std::to_string(i - 1));
        EXPECT_TRUE(gst_structure_has_name(s, "audio/x-raw"));
        EXPECT_EQ(StringField(s, "format"), format);
        EXPECT_EQ(StringField(s, "layout"), "interleaved");
        int r = 0, c = 0;
        EXPECT_TRUE(gst_structure_get_int(s, "rate", &r));
        EXPECT_TRUE(gst_structure_get_int(s, "channels", &c));
        EXPECT_EQ(r, rate);
        EXPECT_EQ(c, channels);
        guint64 mask = 0;
        if (wantedMask != 0) {
            EXPECT_TRUE(gst_structure_get(s, "channel-mask", GST_TYPE_BITMASK, &mask, nullptr));
            EXPECT_EQ(mask, wantedMask);
        }
    }
}

TEST(DeviceCaps, H264CameraListsOnlyH264)
{
    gst::Device device = kxtest::FindDevice("Kestrova H.264 Camera");
    ASSERT_TRUE(device);
    gst::Caps caps(gst_device_get_caps(device.get()), gst::Adopt);
    ASSERT_GT(gst_caps_get_size(caps.get()), 1u);
    for (guint i = 0; i < gst_caps_get_size(caps.get()); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps.get(), i);
        EXPECT_TRUE(gst_structure_has_name(s, "video/x-h264")) << i;
    }
}

}  // namespace
