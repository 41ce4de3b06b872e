// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The formats a device offers, listed from its caps, and the media type that
// describes each. Pure functions; any thread.

#include "media/gst/GstPtr.h"
#include "media/formats/MediaFormat.h"
#include "media/formats/MediaType.h"
#include <optional>
#include <vector>

// The formats that caps offer, as a concrete, stable list in the way a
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
// A frame-rate list or range gives one rate per entry, kept as its fraction:
// the highest not above 30 fps if there is one, else the lowest; an entry
// without a rate (none given, or 0/1) has no framerate field. Later
// duplicates (the same caps) are dropped.
//
// Each format's caps are fixed: video "media, format (raw only), width,
// height, framerate"; sound "audio/x-raw, format, layout=interleaved, rate,
// channels" and a channel-mask for more than one channel: 0x3 for two, the
// device's own for more (or the usual one for their number when the device
// gives none). Its media type is made from them (MediaTypeOfCaps).
//
// Video raw formats (YUY2 UYVY YVYU NV12 NV21 I420 YV12 GRAY8=Y800, BGR=RGB24,
// BGRx=RGB32, BGRA=ARGB32) and image/jpeg (MJPG) give FORMAT_VideoInfo with a
// VIDEOINFOHEADER (positive biHeight); video/x-h264 gives MEDIASUBTYPE_H264
// under FORMAT_MPEG2Video (an MPEG2VIDEOINFO without sequence header).
// Sound is listed as the device offers it, at its own sample format, rate and
// channel count, under FORMAT_WaveFormatEx: S16LE and U8 as PCM 16 and 8 bit,
// S24LE and S32LE as PCM 24 and 32 bit, S24_32LE as EXTENSIBLE 32 bit, F32LE
// and F64LE as IEEE_FLOAT 32 and 64 bit. What the encoder does not take (more
// bits, float, more than two channels, rates above 48000 Hz) is converted in
// the graph: the file's sound is the encoding's. Entries made from ranges
// are ordered by sample format in the order above, then by rate from high to
// low, stereo before mono.
// Anything else (ANY or empty caps, other media, other formats, memory other
// than system memory) is left out. caps may be null (an empty list).
std::vector<MediaFormat> MediaFormatsFromCaps(const GstCaps* caps);

// Whether a device offering caps can deliver the format: directly, or
// converted in the graph because the format is one of the caps' entries.
bool CapsOfferFormat(const GstCaps* caps, const MediaFormat& format);

// The media type that describes fixed caps of one of the kinds above (any
// of their raw formats, sound in any of the sample formats above), as
// the list makes it; nothing for other caps.
std::optional<AM_MEDIA_TYPE> MediaTypeOfCaps(const GstCaps* fixed);

// 100 ns units per frame for num/den frames per second, rounded to nearest;
// 0 for a rate that is not positive.
REFERENCE_TIME AvgTimePerFrameFromRate(int num, int den);
