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
// At the lowest bitrates (about 0.25 bit/s per pixel at 30 frames a second)
// even WMV2's coarsest quantiser makes twice the bitrate. The element then
// keeps to a bit budget by showing the previous picture again, as a P
// picture with every macroblock skipped (a few bytes), in place of some new
// ones: every frame still comes out, with its own times; key frames always
// carry their own picture. Within the budget nothing is repeated.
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
//                      (default 8 s); 0 keeps libavcodec's 12 frames
//
// Threads: like every GstVideoEncoder, on the streaming thread of its sink pad.

namespace Wmv2Encoder {

constexpr const char* kFactoryName = "kxwmv2enc";

// Registers the element with GStreamer, once per process (later calls return
// the first result). False if this libavcodec has no WMV2 encoder.
bool Register();

}  // namespace Wmv2Encoder
