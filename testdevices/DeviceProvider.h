// SPDX-License-Identifier: GPL-3.0-or-later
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
//   "Kestrova Low Light Camera"  Video/Source  kestrovacamsrc mode=low-light
//   "Kestrova Muted Microphone"  Audio/Source  kestrovamicsrc mute=true
//
// and the replayed USB webcams (kestrovawebcamsrc, see WebcamSrc.h), which
// look like what GStreamer's v4l2 provider lists for real ones:
//
//   "HD Pro Webcam C920"         Video/Source  /dev/video0
//   "HD Webcam C525"             Video/Source  /dev/video2
//   "HD Pro Webcam C920 (busy)"  Video/Source  /dev/video4  busy=true
//
// The busy one is a second C920 that another program streams from: it opens
// and answers caps queries, and fails when streaming starts as v4l2src does
// on such a camera. Its name differs from the first C920's, so a device list
// shows two distinguishable rows; its card name is the real one.
//
// Each device's caps are its element's formats (DeviceCaps.h; generic raw
// video for the pinless device; WebcamCaps.h for the webcams), its
// properties structure carries "kestrova.device" (camera, microphone,
// busy-camera, h264-camera, pinless, unplugged-camera, low-light-camera,
// muted-microphone, webcam-c920,
// webcam-c525, webcam-c920-busy) and "device.path" ("kestrova:" + that id;
// the device node for a webcam), and every gst_device_create_element() call
// makes a fresh element (floating, as GStreamer hands out elements).
//
// A webcam's properties are the ones GStreamer 1.22's v4l2 provider gives a
// UVC camera found through udev, in its order: udev-probed,
// device.bus_path, sysfs.path, device.bus, device.subsystem,
// device.vendor.id, device.vendor.name, device.product.id,
// device.product.name, device.serial, device.capabilities, device.api
// ("v4l2"), device.path, v4l2.device.driver ("uvcvideo"), v4l2.device.card,
// v4l2.device.bus_info, v4l2.device.version, v4l2.device.capabilities,
// v4l2.device.device_caps; then kestrova.device. (api.v4l2.path and
// api.v4l2.cap.* are PipeWire's keys, on pipewiresrc devices; the v4l2
// provider does not set them.)

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_test_device_provider_get_type(void);
GType kx_test_device_get_type(void);
#define KX_TYPE_TEST_DEVICE_PROVIDER (kx_test_device_provider_get_type())
#define KX_TYPE_TEST_DEVICE (kx_test_device_get_type())

G_END_DECLS

// The environment variable that adds the fault devices when set to "1".
inline constexpr const char* kKxTestFaultsVariable = "KESTROVA_TEST_FAULTS";
