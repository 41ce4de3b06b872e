// SPDX-License-Identifier: GPL-3.0-or-later
// What makes two reports of a capture device the same device: the stacks'
// own names and the hardware's serial or port, never the numbers a stack
// gives a device anew at every plug. Reports as the providers give them on
// real machines.
#include "media/devices/DeviceIdentity.h"
#include "media/gst/GstPtr.h"
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct Report {
    DeviceProvider provider;
    const char* properties;  // a GstStructure
    const char* name;
    const char* sourceName = "";  // PulseAudio's source name
    const char* deviceClass = "Video/Source";
};

struct Pair {
    const char* what;
    Report a, b;
    bool same;
};

DeviceIdentity IdentityOf(const Report& r)
{
    gst::Structure props(gst_structure_from_string(r.properties, nullptr));
    EXPECT_TRUE(props) << r.properties;
    return DeviceIdentity::From(r.provider, props.get(), QString::fromUtf8(r.name), QString::fromUtf8(r.deviceClass),
                                QString::fromUtf8(r.sourceName));
}

const Pair kPairs[] = {
    {"a PipeWire camera plugged in again: new node id and serial",
     {DeviceProvider::PipeWire,
      "p, node.name=v4l2_input.pci-0000_00_14.0-usb-0_1_1.0, object.serial=(string)57, object.id=(string)41, "
      "device.bus-path=pci-0000:00:14.0-usb-0:1:1.0, api.v4l2.path=/dev/video0",
      "HD Pro Webcam C920"},
     {DeviceProvider::PipeWire,
      "p, node.name=v4l2_input.pci-0000_00_14.0-usb-0_1_1.0, object.serial=(string)118, object.id=(string)63, "
      "device.bus-path=pci-0000:00:14.0-usb-0:1:1.0, api.v4l2.path=/dev/video2",
      "HD Pro Webcam C920"},
     true},
    {"two identical webcams under one node name: their serials differ",
     {DeviceProvider::PipeWire, "p, node.name=cam, device.serial=046d_C920_A1B2C3", "HD Pro Webcam C920"},
     {DeviceProvider::PipeWire, "p, node.name=cam, device.serial=046d_C920_D4E5F6", "HD Pro Webcam C920"},
     false},
    {"two identical webcams without serials: their ports differ",
     {DeviceProvider::PipeWire, "p, node.name=cam, device.bus-path=pci-0000:00:14.0-usb-0:1:1.0", "Webcam"},
     {DeviceProvider::PipeWire, "p, node.name=cam, device.bus-path=pci-0000:00:14.0-usb-0:2:1.0", "Webcam"},
     false},
    {"two PipeWire nodes of the same name on display, different nodes",
     {DeviceProvider::PipeWire, "p, node.name=kestrova_camera_1, object.serial=(string)40", "Integrated Camera"},
     {DeviceProvider::PipeWire, "p, node.name=kestrova_camera_3, object.serial=(string)40", "Integrated Camera"},
     false},
    {"one node, through PipeWire and through PulseAudio",
     {DeviceProvider::PipeWire, "p, node.name=alsa_input.usb-mic, object.serial=(string)45", "Mic", "",
      "Audio/Source"},
     {DeviceProvider::PulseAudio, "p, node.name=alsa_input.usb-mic, object.serial=(string)45", "Mic",
      "alsa_input.usb-mic", "Audio/Source"},
     false},
    {"a PulseAudio source plugged in again: a new index",
     {DeviceProvider::PulseAudio, "p, device.api=alsa, object.serial=(string)45, is-default=false", "USB Mic",
      "alsa_input.usb-Blue_Yeti_123-00.analog-stereo", "Audio/Source"},
     {DeviceProvider::PulseAudio, "p, device.api=alsa, object.serial=(string)99, is-default=true", "USB Mic",
      "alsa_input.usb-Blue_Yeti_123-00.analog-stereo", "Audio/Source"},
     true},
    {"two PulseAudio sources of one name on display",
     {DeviceProvider::PulseAudio, "p, device.api=alsa", "USB Mic", "alsa_input.usb-Yeti_123-00.analog-stereo",
      "Audio/Source"},
     {DeviceProvider::PulseAudio, "p, device.api=alsa", "USB Mic", "alsa_input.usb-Yeti_456-00.analog-stereo",
      "Audio/Source"},
     false},
    {"a V4L2 camera plugged in again as another /dev/videoN",
     {DeviceProvider::V4l2,
      "p, device.path=/dev/video0, device.bus_path=pci-0000:00:14.0-usb-0:1:1.0, v4l2.device.card=C920, "
      "sysfs.path=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/video4linux/video0",
      "HD Pro Webcam C920"},
     {DeviceProvider::V4l2,
      "p, device.path=/dev/video2, device.bus_path=pci-0000:00:14.0-usb-0:1:1.0, v4l2.device.card=C920, "
      "sysfs.path=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/video4linux/video2",
      "HD Pro Webcam C920"},
     true},
    {"two identical V4L2 webcams in two ports",
     {DeviceProvider::V4l2, "p, device.path=/dev/video0, device.bus_path=pci-0000:00:14.0-usb-0:1:1.0", "C920"},
     {DeviceProvider::V4l2, "p, device.path=/dev/video0, device.bus_path=pci-0000:00:14.0-usb-0:2:1.0", "C920"},
     false},
    {"an ALSA card plugged in again as another card number",
     {DeviceProvider::Alsa, "p, alsa.card=(string)1, alsa.device=(string)0, alsa.long_card_name=\"Blue Yeti at usb-0000:00:14.0-2, full speed\"",
      "Yeti", "", "Audio/Source"},
     {DeviceProvider::Alsa, "p, alsa.card=(string)3, alsa.device=(string)0, alsa.long_card_name=\"Blue Yeti at usb-0000:00:14.0-2, full speed\"",
      "Yeti", "", "Audio/Source"},
     true},
    {"a camera and a microphone of one node name",
     {DeviceProvider::PipeWire, "p, node.name=dev", "Dev", "", "Video/Source"},
     {DeviceProvider::PipeWire, "p, node.name=dev", "Dev", "", "Audio/Source"},
     false},
    {"another provider's device reported again with a new serial",
     {DeviceProvider::Other, "p, kestrova.device=camera, object.serial=(string)1", "Kestrova Test Camera"},
     {DeviceProvider::Other, "p, kestrova.device=camera, object.serial=(string)2", "Kestrova Test Camera"},
     true},
    {"another provider's two devices",
     {DeviceProvider::Other, "p, kestrova.device=camera", "Kestrova Test Camera"},
     {DeviceProvider::Other, "p, kestrova.device=camera", "Kestrova Slow Camera"},
     false},
};

class Identity : public ::testing::TestWithParam<Pair> {};

// The case's words, as a test name.
std::string PairName(const ::testing::TestParamInfo<Pair>& info)
{
    std::string name;
    bool upper = true;
    for (const char* c = info.param.what; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

}  // namespace

TEST_P(Identity, TellsTheSameDeviceFromAnother)
{
    const DeviceIdentity a = IdentityOf(GetParam().a), b = IdentityOf(GetParam().b);
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(a == b, GetParam().same) << a.Text().toStdString() << "\n" << b.Text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Reports, Identity, ::testing::ValuesIn(kPairs), PairName);
