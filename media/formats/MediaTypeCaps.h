// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Translation between GStreamer caps and media types: what a device's first
// pin offers, and the caps that make a device produce one chosen media type.
// Pure functions; any thread.

#include "media/gst/GstPtr.h"
#include "media/formats/MediaType.h"
#include <vector>

// The media types that caps offer, as a concrete, stable list in the way a
// capture driver lists its formats. The device's own discrete modes come
// first, in caps order (for each structure, each format with lists expanded
// in list order, each frame size, or rate and channel count); the entries
// made from ranges follow. Ranges are replaced by standard values that the
// range (and its step) admits:
//   video sizes 160x120 176x144 320x240 352x288 640x360 640x480 800x600
//     960x540 1024x768 1280x720 1280x960 1600x1200 1920x1080 2560x1440
//     3840x2160 (a missing width/height counts as any), per structure in
//     that order;
//   audio rates 48000 44100 32000 22050 16000 11025 8000, channels 2 then 1.
// A frame-rate list or range gives one rate per entry: the highest not above
// 30 fps if there is one, else the lowest. Later duplicates are dropped.
//
// Video raw formats (YUY2 UYVY YVYU NV12 NV21 I420 YV12 GRAY8=Y800, BGR=RGB24,
// BGRx=RGB32, BGRA=ARGB32) and image/jpeg (MJPG) give FORMAT_VideoInfo with a
// VIDEOINFOHEADER (positive biHeight); video/x-h264 gives MEDIASUBTYPE_H264
// under FORMAT_MPEG2Video (an MPEG2VIDEOINFO without sequence header).
// Sound is listed as what the recording takes, MEDIASUBTYPE_PCM 16 or 8 bit
// (S16LE, U8) at up to 48000 Hz, mono or stereo, under FORMAT_WaveFormatEx.
// A device that delivers S24LE, S24_32LE, S32LE, F32LE or F64LE, more than
// two channels or higher rates is converted in the graph: it adds 16 and 8
// bit at the standard rates up to its own highest rate, stereo and mono.
// Entries made from ranges or by conversion are ordered 16 before 8 bit, then
// by rate from high to low, stereo before mono.
// Anything else (ANY or empty caps, other media, other formats, memory other
// than system memory) is left out. caps may be null (an empty list).
std::vector<AM_MEDIA_TYPE> MediaTypesFromCaps(const GstCaps* caps);

// Whether a device offering caps can deliver the media type: directly, or
// converted in the graph because the type is one of the caps' entries.
bool CapsOfferMediaType(const GstCaps* caps, const AM_MEDIA_TYPE& mt);

// Fixed caps for exactly the media type: video format (or image/jpeg,
// video/x-h264), width = biWidth, height = |biHeight|, framerate from
// AvgTimePerFrame as its exact fraction (no framerate field when it is 0);
// audio format, layout=interleaved, rate, channels (+ channel-mask 0x3 for
// two channels). Empty caps (a valid, empty gst::Caps) for a type without a
// usable format block or of a kind the list above does not contain.
gst::Caps CapsFromMediaType(const AM_MEDIA_TYPE& mt);

// 100 ns units per frame for num/den frames per second, rounded to nearest;
// 0 for a rate that is not positive.
REFERENCE_TIME AvgTimePerFrameFromRate(int num, int den);

// The frame rate whose rounded duration is avgTimePerFrame, preferring the
// exact fractions devices use: n/1, n*1000/1001, n/2 (333333 -> 30/1,
// 333667 -> 30000/1001, 1333333 -> 15/2), otherwise the nearest simple
// fraction. False (and num/den untouched) for a duration that is not positive.
bool FrameRateFromAvgTimePerFrame(REFERENCE_TIME avgTimePerFrame, int* num, int* den);
