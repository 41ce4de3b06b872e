// SPDX-License-Identifier: GPL-3.0-or-later
// Device lists of the capture categories, against the synthetic device plugin
// (GST_PLUGIN_PATH) and a small in-process device provider whose devices the
// tests control.
#include "base/Exceptions.h"
#include "media/formats/EnumMediaType.h"
#include "media/formats/Guids.h"
#include "media/formats/MediaTypeCaps.h"
#include "media/devices/DeviceWatch.h"
#include "media/devices/SysDevEnum.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- an in-process device provider -------------------------------------------
// While started it holds "Fixture Microphone" (Audio/Source), "Monitor of
// Fixture Speakers" (Audio/Source, device.class=monitor, as PulseAudio
// presents it), "Fixture Speakers" (Audio/Sink) and "Fixture Webcam"
// (Video/Source); tests plug further devices in and out while it runs, as
// hot-plugging providers report them.

struct FixtureDevice {
    GstDevice parent;
};
struct FixtureDeviceClass {
    GstDeviceClass parent_class;
};

GstElement* FixtureCreateElement(GstDevice* device, const gchar* name)
{
    gst::String cls(gst_device_get_device_class(device));
    return gst_element_factory_make(std::strstr(cls.get(), "Video") ? "videotestsrc" : "audiotestsrc", name);
}

void FixtureDeviceClassInit(gpointer klass, gpointer)
{
    GST_DEVICE_CLASS(klass)->create_element = FixtureCreateElement;
}

GType FixtureDeviceType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE, "KxFixtureDevice", sizeof(FixtureDeviceClass), FixtureDeviceClassInit,
        sizeof(FixtureDevice), nullptr, GTypeFlags(0));
    return type;
}

// A new floating device; serial, when given, names the source as a PipeWire
// node's object.serial does.
GstDevice* MakeFixtureDevice(const char* name, const char* cls, const char* deviceClass, const char* serial = nullptr)
{
    gst::Caps caps(gst_caps_from_string(std::strstr(cls, "Video") ? "video/x-raw" : "audio/x-raw"), gst::Adopt);
    gst::Structure props(gst_structure_new("fixture-device", "device.class", G_TYPE_STRING, deviceClass, nullptr));
    if (serial)
        gst_structure_set(props.get(), "object.serial", G_TYPE_STRING, serial, nullptr);
    return GST_DEVICE(g_object_new(FixtureDeviceType(), "display-name", name, "device-class", cls, "caps",
                                   caps.get(), "properties", props.get(), nullptr));
}

gboolean FixtureStart(GstDeviceProvider* provider)
{
    gst_device_provider_device_add(provider, MakeFixtureDevice("Fixture Microphone", "Audio/Source", "sound"));
    gst_device_provider_device_add(provider,
                                   MakeFixtureDevice("Monitor of Fixture Speakers", "Audio/Source", "monitor"));
    gst_device_provider_device_add(provider, MakeFixtureDevice("Fixture Speakers", "Audio/Sink", "sound"));
    gst_device_provider_device_add(provider, MakeFixtureDevice("Fixture Webcam", "Video/Source", "camera"));
    return TRUE;
}

void FixtureStop(GstDeviceProvider*) {}

struct FixtureProvider {
    GstDeviceProvider parent;
};
struct FixtureProviderClass {
    GstDeviceProviderClass parent_class;
};

void FixtureProviderClassInit(gpointer klass, gpointer)
{
    auto* dp = GST_DEVICE_PROVIDER_CLASS(klass);
    dp->start = FixtureStart;
    dp->stop = FixtureStop;
    gst_device_provider_class_set_static_metadata(dp, "Fixture devices", "Source/Sink/Audio/Video",
                                                  "Devices for the device list tests", "Kestrova");
}

GType FixtureProviderType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, "KxFixtureProvider", sizeof(FixtureProviderClass), FixtureProviderClassInit,
        sizeof(FixtureProvider), nullptr, GTypeFlags(0));
    return type;
}

// The fixture provider (one instance per process, as for every provider).
gst::Object<GstDeviceProvider> Fixture()
{
    return gst::Object<GstDeviceProvider>(gst_device_provider_factory_get_by_name("kxfixtureprovider"), gst::Adopt);
}

// Reports a new device, as a hot-plugging provider does.
void Plug(const char* name, const char* cls, const char* serial = nullptr)
{
    gst_device_provider_device_add(Fixture().get(), MakeFixtureDevice(name, cls, "sound", serial));
}

// Reports the named device gone.
void Unplug(const char* name)
{
    gst::ObjectList devices(gst_device_provider_get_devices(Fixture().get()));
    for (GList* l = devices.get(); l; l = l->next) {
        gst::String n(gst_device_get_display_name(GST_DEVICE(l->data)));
        if (std::strcmp(n.get(), name) == 0)
            gst_device_provider_device_remove(Fixture().get(), GST_DEVICE(l->data));
    }
}

// ---- a provider whose server is down -----------------------------------------
// Its start fails while lateServerUp is false, as PulseAudio's does without a
// sound server; once it is true, a start holds "Late Microphone". Probes are
// counted: each probe of such a provider in GStreamer (PulseAudio's) opens a
// connection attempt that it never closes.

bool lateServerUp = false;
int lateProbes = 0;

gboolean LateStart(GstDeviceProvider* provider)
{
    if (!lateServerUp)
        return FALSE;
    gst_device_provider_device_add(provider, MakeFixtureDevice("Late Microphone", "Audio/Source", "sound"));
    return TRUE;
}

void LateStop(GstDeviceProvider*) {}

GList* LateProbe(GstDeviceProvider*)
{
    ++lateProbes;
    return nullptr;
}

void LateProviderClassInit(gpointer klass, gpointer)
{
    auto* dp = GST_DEVICE_PROVIDER_CLASS(klass);
    dp->start = LateStart;
    dp->stop = LateStop;
    dp->probe = LateProbe;
    gst_device_provider_class_set_static_metadata(dp, "Late devices", "Source/Audio",
                                                  "A provider whose server starts late", "Kestrova");
}

GType LateProviderType()
{
    static const GType type = g_type_register_static_simple(
        GST_TYPE_DEVICE_PROVIDER, "KxLateProvider", sizeof(FixtureProviderClass), LateProviderClassInit,
        sizeof(FixtureProvider), nullptr, GTypeFlags(0));
    return type;
}

class DeviceListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gst_device_provider_register(nullptr, "kxfixtureprovider", GST_RANK_PRIMARY,
                                                 FixtureProviderType()));
        ASSERT_TRUE(
            gst_device_provider_register(nullptr, "kxlateprovider", GST_RANK_PRIMARY, LateProviderType()));
    }
};

std::vector<std::string> Names(const TSysDevEnum& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.CountFilters(); ++i)
        out.push_back(list.FriendlyName(i).toStdString());
    return out;
}

std::vector<std::string> WithPrefix(const std::vector<std::string>& names, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& n : names)
        if (n.compare(0, prefix.size(), prefix) == 0)
            out.push_back(n);
    return out;
}

int IndexOf(const TSysDevEnum& list, const char* name)
{
    for (int i = 0; i < list.CountFilters(); ++i)
        if (list.FriendlyName(i) == QLatin1String(name))
            return i;
    return -1;
}

bool FaultDevicesOn()
{
    const char* v = std::getenv("KESTROVA_TEST_FAULTS");
    return v && std::strcmp(v, "1") == 0;
}

// ---- categories ---------------------------------------------------------------

TEST_F(DeviceListTest, OtherCategoriesListNothing)
{
    const Guid kStrange{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const Guid& category : {Guid{}, PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, FORMAT_VideoInfo, kStrange}) {
        SCOPED_TRACE(category.ToString().toStdString());
        TSysDevEnum list(category);
        EXPECT_EQ(list.Category(), category);
        EXPECT_EQ(list.CountFilters(), 0);
        EXPECT_EQ(list.GetMoniker(0), nullptr);
        EXPECT_THROW(list.FriendlyName(0), EListError);
    }
}

TEST_F(DeviceListTest, EachCategoryHasOnlyItsOwnInputs)
{
    const auto video = Names(TSysDevEnum(CLSID_VideoInputDeviceCategory));
    const auto audio = Names(TSysDevEnum(CLSID_AudioInputDeviceCategory));
    EXPECT_EQ(WithPrefix(video, "Fixture "), (std::vector<std::string>{"Fixture Webcam"}));
    // The playback monitor and the sink are no inputs.
    EXPECT_EQ(WithPrefix(audio, "Fixture "), (std::vector<std::string>{"Fixture Microphone"}));
    EXPECT_TRUE(WithPrefix(audio, "Monitor of ").empty());
}

TEST_F(DeviceListTest, SyntheticDevicesAreListedInOrder)
{
    std::vector<std::string> cameras = {"Kestrova Test Camera"};
    if (FaultDevicesOn())
        cameras.insert(cameras.end(), {"Kestrova Busy Camera", "Kestrova H.264 Camera", "Kestrova Pinless Device",
                                       "Kestrova Unplugged Camera", "Kestrova Low Light Camera"});
    std::vector<std::string> microphones = {"Kestrova Test Microphone"};
    if (FaultDevicesOn())
        microphones.push_back("Kestrova Muted Microphone");
    EXPECT_EQ(WithPrefix(Names(TSysDevEnum(CLSID_VideoInputDeviceCategory)), "Kestrova "), cameras);
    EXPECT_EQ(WithPrefix(Names(TSysDevEnum(CLSID_AudioInputDeviceCategory)), "Kestrova "), microphones);
}

// ---- monikers -----------------------------------------------------------------

TEST_F(DeviceListTest, GetMonikerGivesEachListedDeviceAndNothingOutside)
{
    for (const Guid& category : {CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory}) {
        SCOPED_TRACE(MediaGuidShortName(category));
        TSysDevEnum list(category);
        ASSERT_GE(list.CountFilters(), 2);  // at least the synthetic and the fixture device
        for (int i = 0; i < list.CountFilters(); ++i) {
            MonikerPtr moniker = list.GetMoniker(i);
            ASSERT_NE(moniker, nullptr) << i;
            EXPECT_EQ(moniker->FriendlyName(), list.FriendlyName(i)) << i;
        }
        for (int index : {-1, list.CountFilters(), list.CountFilters() + 7})
            EXPECT_EQ(list.GetMoniker(index), nullptr) << index;
        EXPECT_THROW(list.FriendlyName(-1), EListError);
        EXPECT_THROW(list.FriendlyName(list.CountFilters()), EListError);
    }
}

TEST_F(DeviceListTest, MonikersBindToSourceElements)
{
    const std::pair<Guid, const char*> devices[] = {
        {CLSID_VideoInputDeviceCategory, "Kestrova Test Camera"},
        {CLSID_AudioInputDeviceCategory, "Kestrova Test Microphone"},
        {CLSID_VideoInputDeviceCategory, "Fixture Webcam"},
        {CLSID_AudioInputDeviceCategory, "Fixture Microphone"},
    };
    for (const auto& d : devices) {
        SCOPED_TRACE(d.second);
        TSysDevEnum list(d.first);
        const int index = IndexOf(list, d.second);
        ASSERT_GE(index, 0);
        MonikerPtr moniker = list.GetMoniker(index);
        ASSERT_NE(moniker, nullptr);
        gst::Element element = moniker->BindToObject();
        ASSERT_TRUE(element);
        gst::Pad src(gst_element_get_static_pad(element.get(), "src"), gst::Adopt);
        EXPECT_TRUE(src);
        // Each bind makes a new element.
        gst::Element second = moniker->BindToObject();
        EXPECT_TRUE(second);
        EXPECT_NE(element, second);
    }
}

// The list is a snapshot, and its monikers are its rows: a device plugged in
// since never shifts what a row selects; one unplugged since says so.
TEST_F(DeviceListTest, MonikersAreTheSnapshotsRowsAndKnowWhenTheirDeviceIsGone)
{
    TSysDevEnum before(CLSID_VideoInputDeviceCategory);
    const auto namesBefore = Names(before);
    ASSERT_GE(IndexOf(before, "Fixture Webcam"), 0);

    Plug("Fixture Extra Camera", "Video/Source");
    TSysDevEnum after(CLSID_VideoInputDeviceCategory);
    EXPECT_EQ(after.CountFilters(), before.CountFilters() + 1);
    EXPECT_EQ(Names(before), namesBefore);
    EXPECT_EQ(before.GetMoniker(before.CountFilters()), nullptr);
    for (int i = 0; i < before.CountFilters(); ++i) {
        MonikerPtr moniker = before.GetMoniker(i);
        ASSERT_NE(moniker, nullptr);
        EXPECT_EQ(moniker->FriendlyName(), before.FriendlyName(i));
        EXPECT_TRUE(moniker->Present());
    }

    MonikerPtr extra = after.GetMoniker(IndexOf(after, "Fixture Extra Camera"));
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(extra->Watch(), nullptr);
    QStringList removed;
    QObject::connect(extra->Watch(), &DeviceWatch::DeviceRemoved, [&removed](GstDevice* d) {
        gst::String name(gst_device_get_display_name(d));
        removed << QString::fromUtf8(name.get());
    });
    Unplug("Fixture Extra Camera");
    EXPECT_FALSE(extra->Present());
    EXPECT_TRUE(after.GetMoniker(IndexOf(after, "Fixture Webcam"))->Present());
    // The removal also reaches the UI thread as a signal.
    ASSERT_TRUE(QTest::qWaitFor([&removed] { return !removed.isEmpty(); }, 5000)) << "no removal reported";
    EXPECT_EQ(removed, QStringList{QStringLiteral("Fixture Extra Camera")});
}

// Two providers reporting one source (the same node serial) give one row.
TEST_F(DeviceListTest, OneRowPerSource)
{
    const TSysDevEnum running(CLSID_AudioInputDeviceCategory);  // the device watch runs: the fixture is started
    Plug("Fixture Node Microphone", "Audio/Source", "4242");
    Plug("Fixture Node Microphone (second report)", "Audio/Source", "4242");
    Plug("Fixture Other Microphone", "Audio/Source", "4243");
    const auto names = WithPrefix(Names(TSysDevEnum(CLSID_AudioInputDeviceCategory)), "Fixture ");
    Unplug("Fixture Node Microphone");
    Unplug("Fixture Node Microphone (second report)");
    Unplug("Fixture Other Microphone");
    EXPECT_EQ(names, (std::vector<std::string>{"Fixture Microphone", "Fixture Node Microphone",
                                               "Fixture Other Microphone"}));
}

// ---- providers that cannot start -----------------------------------------------

// A provider that cannot start is left out of the lists, and neither the
// lists nor the presence checks of every start probe it.
TEST_F(DeviceListTest, AProviderThatCannotStartIsLeftOutAndNeverProbed)
{
    if (DeviceWatch::HasInstance())
        GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
    lateServerUp = false;
    for (int start = 0; start < 5; ++start) {
        const TSysDevEnum audio(CLSID_AudioInputDeviceCategory);
        EXPECT_EQ(IndexOf(audio, "Late Microphone"), -1);
        ASSERT_GE(IndexOf(audio, "Fixture Microphone"), 0);
        for (int i = 0; i < audio.CountFilters(); ++i)
            EXPECT_TRUE(audio.GetMoniker(i)->Present()) << i;
    }
    EXPECT_EQ(lateProbes, 0);
}

// Once its server is up, the next list starts it and shows its devices.
TEST_F(DeviceListTest, AProviderThatCanStartLaterIsListedFromTheNextList)
{
    if (DeviceWatch::HasInstance())
        GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
    lateServerUp = false;
    const TSysDevEnum before(CLSID_AudioInputDeviceCategory);
    EXPECT_EQ(IndexOf(before, "Late Microphone"), -1);
    lateServerUp = true;
    const TSysDevEnum after(CLSID_AudioInputDeviceCategory);
    const int late = IndexOf(after, "Late Microphone");
    ASSERT_GE(late, 0);
    EXPECT_TRUE(after.GetMoniker(late)->Present());
    EXPECT_GE(IndexOf(after, "Fixture Microphone"), 0);
    EXPECT_EQ(lateProbes, 0);
}

// ---- the synthetic camera's first pin -----------------------------------------

TEST_F(DeviceListTest, TestCameraOffersYuy2640x480First)
{
    TSysDevEnum list(CLSID_VideoInputDeviceCategory);
    const int index = IndexOf(list, "Kestrova Test Camera");
    ASSERT_GE(index, 0);
    MonikerPtr moniker = list.GetMoniker(index);
    ASSERT_NE(moniker, nullptr);
    gst::Element element = moniker->BindToObject();
    ASSERT_TRUE(element);
    ASSERT_NE(gst_element_set_state(element.get(), GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
    gst::Pad src(gst_element_get_static_pad(element.get(), "src"), gst::Adopt);
    ASSERT_TRUE(src);
    gst::Caps caps(gst_pad_query_caps(src.get(), nullptr), gst::Adopt);
    TEnumMediaType types(MediaFormatsFromCaps(caps.get()));
    gst_element_set_state(element.get(), GST_STATE_NULL);
    ASSERT_GT(types.Count(), 0);
    EXPECT_EQ(types.MediaDescription(0).toStdString(),
              "Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits");
    // Whatever the camera offers, each entry selects a format it accepts.
    for (int i = 0; i < types.Count(); ++i)
        EXPECT_TRUE(gst_caps_can_intersect(types.Items(i).Format().Caps(), caps.get()))
            << types.MediaDescription(i).toStdString();
}

}  // namespace
