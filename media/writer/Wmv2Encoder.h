// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "kxwmv2enc": a GStreamer video encoder element that makes Windows Media
// Video 8 (WMV2) with libavcodec's WMV2 encoder, for the ASF file writer.
//
// Why not avenc_wmv2: GStreamer 1.22's libav wrapper opens libavcodec with a
// time base of one nanosecond, and FFmpeg 5.1's one-pass rate control takes
// the frame rate from the time base. It then budgets a billionth of the
// bitrate per frame and sits at its coarsest quantiser whatever bitrate it is
// given. This element opens the encoder with the stream's own frame period as
// time base and hands it frame times counted from the first frame, so the
// bitrate is honoured. It also leaves the buffer timestamps as they came in
// (avenc_wmv2 moves them 1000 hours on).
//
// The rate control is libavcodec's own, with a rate buffer (Wmv2Settings.h):
// the stream keeps to its bitrate over the file and within 1.5 times it in
// any second, and no picture is starved to pay for another. At low bitrates
// (below about 0.85 bit/s per pixel at 30 frames a second, the slider's
// default), where even WMV2's coarsest quantiser can make more than the
// bitrate, the element codes every k-th frame, evenly spaced, and the frames
// between show the picture before again, as a P picture with every
// macroblock skipped (a few bytes): every frame still comes out, with its
// own times; key frames always carry their own picture (Wmv2PicturePlan.h).
//
// A frame flagged GST_BUFFER_FLAG_GAP (a silent camera filled in, see
// KeepAlive.h) is coded the same way: the previous picture again, unless it
// is due as a key frame.
//
//   sink: video/x-raw, format=I420 (even width), any size and frame rate
//   src:  video/x-wmv, wmvversion=2, with the encoder's codec_data
//
// Properties:
//   bitrate            int, bit/s: target average bitrate (default 500000)
//   keyframe-spacing   uint64, ns: longest time between key frames
//                      (default 8 s); 0 keeps libavcodec's 12 pictures
//   picture-interval   uint: frame periods between new pictures, odd (an
//                      even one is taken as the next odd one), kept to
//                      whatever the pictures cost; 0 (default) chooses it
//                      from the bitrate, frame size and rate, and spaces
//                      pictures further where they cost more than the
//                      bitrate allows
//
// Threads: like every GstVideoEncoder, on the streaming thread of its sink pad.

namespace Wmv2Encoder {

constexpr const char* kFactoryName = "kxwmv2enc";

// Registers the element with GStreamer, once per process (later calls return
// the first result). False if this libavcodec has no WMV2 encoder.
bool Register();

}  // namespace Wmv2Encoder
