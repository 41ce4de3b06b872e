// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The formats of two real USB webcams exactly as GStreamer 1.22's v4l2src
// reports them once it has opened the device (READY), and as its device
// provider lists them: what the replay cameras of the test device provider
// offer (DeviceProvider.h, WebcamSrc.h).
//
// How v4l2src builds these caps from what the uvcvideo driver enumerates
// (gst-plugins-good sys/v4l2/gstv4l2object.c, gst_v4l2_object_probe_caps):
//   - pixel formats are sorted by v4l2src's own preference, not taken in
//     the driver's ENUM_FMT order: YUYV (video/x-raw YUY2) before MJPG
//     (image/jpeg) before H264 (video/x-h264, stream-format=byte-stream,
//     alignment=au);
//   - within a format, one fixed structure per discrete frame size, sorted
//     by area, largest first (not in the driver's ENUM_FRAMESIZES order);
//   - framerate is the list of the size's frame intervals inverted, in the
//     driver's ENUM_FRAMEINTERVALS order (uvcvideo: the camera's descriptor
//     order, shortest interval first), 1/7.5 s giving 15/2; a size with a
//     single interval gets a plain fraction, not a list;
//   - pixel-aspect-ratio comes from VIDIOC_CROPCAP (1/1 on UVC);
//   - no interlace-mode and no colorimetry: v4l2src and the provider skip
//     the TRY_FMT probes for capture devices (skip_try_fmt_probes); nor is
//     there a "parsed" field, which only encoded formats of output devices
//     (decoders) get.
//
// Each constant is a caps string as gst_caps_to_string() prints it
// (gst_caps_from_string() reads it back unchanged).

namespace webcamcaps {

// Logitech HD Pro Webcam C920 (046d:082d): YUY2 (19 sizes, 2304x1536 down to
// 160x90), MJPG and H.264 (17 sizes each, 1920x1080 down to 160x90).
extern const char* const kHdProWebcamC920;

// Logitech HD Webcam C525 (046d:0826): YUY2 and MJPG, 25 sizes each,
// 1920x1080 down to 160x120.
extern const char* const kHdWebcamC525;

}  // namespace webcamcaps
