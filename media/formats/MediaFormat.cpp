// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/formats/MediaFormat.h"

#include "media/formats/MediaTypeCaps.h"

#include <gst/audio/audio.h>
#include <cstring>
#include <optional>

MediaFormat MediaFormat::FromCaps(gst::Caps fixed)
{
    if (!fixed || !gst_caps_is_fixed(fixed.get()))
        return {};
    std::optional<AM_MEDIA_TYPE> mt = MediaTypeOfCaps(fixed.get());
    if (!mt)
        return {};
    return MediaFormat(std::move(fixed), std::move(*mt));
}

const GstStructure* MediaFormat::Structure() const
{
    return caps_ ? gst_caps_get_structure(caps_.get(), 0) : nullptr;
}

bool MediaFormat::IsVideo() const
{
    const GstStructure* s = Structure();
    return s && !gst_structure_has_name(s, "audio/x-raw");
}

bool MediaFormat::IsAudio() const
{
    const GstStructure* s = Structure();
    return s && gst_structure_has_name(s, "audio/x-raw");
}

int MediaFormat::IntField(const char* field) const
{
    int value = 0;
    const GstStructure* s = Structure();
    return s && gst_structure_get_int(s, field, &value) ? value : 0;
}

int MediaFormat::Width() const
{
    return IsVideo() ? IntField("width") : 0;
}

int MediaFormat::Height() const
{
    return IsVideo() ? IntField("height") : 0;
}

int MediaFormat::FrameRateNum() const
{
    int num = 0, den = 1;
    const GstStructure* s = Structure();
    return IsVideo() && gst_structure_get_fraction(s, "framerate", &num, &den) ? num : 0;
}

int MediaFormat::FrameRateDen() const
{
    int num = 0, den = 1;
    const GstStructure* s = Structure();
    return IsVideo() && gst_structure_get_fraction(s, "framerate", &num, &den) ? den : 1;
}

QString MediaFormat::PixelFormat() const
{
    if (!IsVideo())
        return QString();
    const GstStructure* s = Structure();
    const char* format = gst_structure_get_string(s, "format");
    return QString::fromUtf8(format ? format : gst_structure_get_name(s));
}

int MediaFormat::SampleRate() const
{
    return IsAudio() ? IntField("rate") : 0;
}

int MediaFormat::Channels() const
{
    return IsAudio() ? IntField("channels") : 0;
}

int MediaFormat::Bits() const
{
    if (!IsAudio())
        return 0;
    const char* format = gst_structure_get_string(Structure(), "format");
    const GstAudioFormat f = format ? gst_audio_format_from_string(format) : GST_AUDIO_FORMAT_UNKNOWN;
    return f == GST_AUDIO_FORMAT_UNKNOWN ? 0 : GST_AUDIO_FORMAT_INFO_DEPTH(gst_audio_format_get_info(f));
}

bool operator==(const MediaFormat& a, const MediaFormat& b)
{
    if (!a.caps_ || !b.caps_)
        return !a.caps_ && !b.caps_;
    return gst_caps_is_equal(a.caps_.get(), b.caps_.get());
}
