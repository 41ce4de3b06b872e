// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The formats the synthetic devices offer, listed the way capture drivers
// list them: one fixed structure per format and size, preferred format first.
//
// Camera (Kestrova Test Camera, Unplugged and Busy Camera):
//   video/x-raw YUY2 at 640x480 first, then 160x120, 176x144, 320x240,
//   352x288, 800x600, 960x720, 1280x720; then image/jpeg at 640x480,
//   1280x720, 1920x1080. Each with framerate {30/1, 15/1} and
//   pixel-aspect-ratio 1/1.
// H.264 camera: video/x-h264 byte-stream/au at 640x480, 1280x720,
//   1920x1080, framerate 30/1 - nothing else.
// Microphone: audio/x-raw interleaved S16LE at 44100 Hz stereo first, then
//   44100/1, 48000/2, 48000/1, 32000, 22050, 16000, 11025, 8000 (stereo
//   then mono each), then the same list in U8; then S24LE at 96000 Hz
//   stereo and F32LE at 48000 Hz in 6 channels (5.1). Stereo carries
//   channel-mask 0x3, 5.1 0x3f.
//
// Every call returns a new caps object (the handle owns it).

#include "media/gst/GstPtr.h"

namespace devicecaps {

gst::Caps Camera();
gst::Caps H264Camera();
gst::Caps Microphone();

// Generic raw video, for a device that cannot say more (the pinless device).
gst::Caps AnyRawVideo();

}  // namespace devicecaps
