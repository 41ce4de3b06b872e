#pragma once
// The synthetic device provider ("kestrovatestdeviceprovider", rank
// PRIMARY, class "Source/Video/Audio"): what GstDeviceMonitor lists on a
// machine without a camera or a microphone. probe() returns, in this order:
//
//   "Kestrova Test Camera"       Video/Source  kestrovacamsrc
//   "Kestrova Test Microphone"   Audio/Source  kestrovamicsrc
//
// and, only while the environment variable KESTROVA_TEST_FAULTS is "1" (a
// test hook of this plugin; read at every probe), the fault devices:
//
//   "Kestrova Busy Camera"       Video/Source  kestrovacamsrc mode=busy
//   "Kestrova H.264 Camera"      Video/Source  kestrovah264src
//   "Kestrova Pinless Device"    Video/Source  kestrovapinless
//   "Kestrova Unplugged Camera"  Video/Source  kestrovacamsrc mode=unplugged
//
// Each device's caps are its element's formats (DeviceCaps.h; generic raw
// video for the pinless device), its properties structure carries
// "kestrova.device" (camera, microphone, busy-camera, h264-camera, pinless,
// unplugged-camera) and "device.path" ("kestrova:" + that id), and every
// gst_device_create_element() call makes a fresh element (floating, as
// GStreamer hands out elements).

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_test_device_provider_get_type(void);
GType kx_test_device_get_type(void);
#define KX_TYPE_TEST_DEVICE_PROVIDER (kx_test_device_provider_get_type())
#define KX_TYPE_TEST_DEVICE (kx_test_device_get_type())

G_END_DECLS

// The environment variable that adds the fault devices when set to "1".
inline constexpr const char* kKxTestFaultsVariable = "KESTROVA_TEST_FAULTS";
