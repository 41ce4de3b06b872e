// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/formats/MediaType.h"

#include "media/formats/Guids.h"

std::optional<VIDEOINFOHEADER> VideoInfoOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_VideoInfo)
        return std::nullopt;
    return mt.FormatAs<VIDEOINFOHEADER>();
}

std::optional<WAVEFORMATEX> WaveFormatOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    return mt.FormatAs<WAVEFORMATEX>();
}

std::optional<BITMAPINFOHEADER> BitmapHeaderOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo) {
        if (auto vih = mt.FormatAs<VIDEOINFOHEADER>())
            return vih->bmiHeader;
    } else if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) {
        // An MPEG2VIDEOINFO starts with a VIDEOINFOHEADER2.
        if (auto vih2 = mt.FormatAs<VIDEOINFOHEADER2>())
            return vih2->bmiHeader;
    }
    return std::nullopt;
}

std::optional<REFERENCE_TIME> AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo) {
        if (auto vih = mt.FormatAs<VIDEOINFOHEADER>())
            return vih->AvgTimePerFrame;
    } else if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) {
        if (auto vih2 = mt.FormatAs<VIDEOINFOHEADER2>())
            return vih2->AvgTimePerFrame;
    }
    return std::nullopt;
}
