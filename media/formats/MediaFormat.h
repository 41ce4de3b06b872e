// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One format a device offers, as a value: the fixed caps the format list made
// for it, kept exactly (frame size, frame rate as a fraction and pixel
// format; or sample format, rate and channel count), and the media type made
// from those caps, which the format rows describe. The way is always caps ->
// format -> row text: caps are never made again from the media type, so a
// camera at 30000/1001 or 15/2 frames a second is asked for exactly that.
//
// A value type; copies share the caps, which nobody changes. Any thread.

#include "media/formats/MediaType.h"
#include "media/gst/GstPtr.h"
#include <QString>

class MediaFormat {
public:
    // No format: no caps and an empty media type.
    MediaFormat() = default;

    // The format of fixed caps of a kind the format lists hold (raw video of
    // a listed pixel format, image/jpeg, video/x-h264 with a width and a
    // height; interleaved raw sound with a rate and a channel count). No
    // format for any other caps.
    static MediaFormat FromCaps(gst::Caps fixed);

    bool IsEmpty() const { return !caps_; }
    bool IsVideo() const;
    bool IsAudio() const;

    // The caps, exactly as they were made; nullptr for no format. Shared:
    // read them, or take a reference, but never change them.
    GstCaps* Caps() const { return caps_.get(); }
    // The media type made from the caps: what the format rows describe.
    const AM_MEDIA_TYPE& MediaType() const { return mt_; }

    // Video; 0 for sound or no format.
    int Width() const;
    int Height() const;
    // The frame rate as the caps give it; 0/1 when they give none.
    int FrameRateNum() const;
    int FrameRateDen() const;
    // The raw pixel format ("YUY2", "NV12", "BGR", ...), or for compressed
    // pictures the kind itself ("image/jpeg", "video/x-h264"); empty for
    // sound or no format.
    QString PixelFormat() const;

    // Sound; 0 for video or no format.
    int SampleRate() const;
    int Channels() const;
    int Bits() const;  // per sample

    // The same caps (gst_caps_is_equal); two empty formats are equal.
    friend bool operator==(const MediaFormat& a, const MediaFormat& b);
    friend bool operator!=(const MediaFormat& a, const MediaFormat& b) { return !(a == b); }

private:
    MediaFormat(gst::Caps caps, AM_MEDIA_TYPE mt) : caps_(std::move(caps)), mt_(std::move(mt)) {}
    const GstStructure* Structure() const;
    int IntField(const char* field) const;

    gst::Caps caps_;
    AM_MEDIA_TYPE mt_;
};
