// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delay of libavcodec's WMA v2 encoder, which avenc_wmav2 runs.
//
// The encoder holds back one frame of sound (1024 samples at 22050 Hz,
// 46 ms): its first packet decodes to sound that began that long before the
// first input sample. libavcodec says so (its initial padding, and packet
// times moved back by it), but avenc_wmav2 stamps each packet with its first
// input sample's time, so the sound plays late by the delay unless the
// writer moves it back.

#include <gst/gst.h>

namespace WmaEncoderDelay {

// The delay for the encoder's output `caps` (audio/x-wma, wmaversion=2, with
// rate and channels; bitrate when given): libavcodec's initial padding for
// that stream, as time. 0 when the caps are not WMA v2 or libavcodec cannot
// open such an encoder.
GstClockTime ForCaps(const GstCaps* caps);

}  // namespace WmaEncoderDelay
