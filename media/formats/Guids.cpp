// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/formats/Guids.h"

namespace {

struct NamedGuid {
    const Guid* guid;
    const char* name;
};

// Every identifier of Guids.h; the names are what media descriptions show.
const NamedGuid kNames[] = {
    {&MEDIATYPE_Video, "Video"},
    {&MEDIATYPE_Audio, "Audio"},
    {&MEDIATYPE_Stream, "Stream"},
    {&MEDIATYPE_Interleaved, "Interleaved"},
    {&MEDIASUBTYPE_YUY2, "YUY2"},
    {&MEDIASUBTYPE_UYVY, "UYVY"},
    {&MEDIASUBTYPE_YVYU, "YVYU"},
    {&MEDIASUBTYPE_NV12, "NV12"},
    {&MEDIASUBTYPE_NV21, "NV21"},
    {&MEDIASUBTYPE_I420, "I420"},
    {&MEDIASUBTYPE_YV12, "YV12"},
    {&MEDIASUBTYPE_Y800, "Y800"},
    {&MEDIASUBTYPE_MJPG, "MJPG"},
    {&MEDIASUBTYPE_H264, "H264"},
    {&MEDIASUBTYPE_RGB24, "RGB24"},
    {&MEDIASUBTYPE_RGB32, "RGB32"},
    {&MEDIASUBTYPE_ARGB32, "ARGB32"},
    {&MEDIASUBTYPE_PCM, "PCM"},
    {&MEDIASUBTYPE_IEEE_FLOAT, "IEEE_FLOAT"},
    {&FORMAT_VideoInfo, "VideoInfo"},
    {&FORMAT_VideoInfo2, "VideoInfo2"},
    {&FORMAT_MPEG2Video, "MPEG2Video"},
    {&FORMAT_WaveFormatEx, "WaveFormatEx"},
    {&FORMAT_None, "None"},
    {&CLSID_VideoInputDeviceCategory, "VideoInputDeviceCategory"},
    {&CLSID_AudioInputDeviceCategory, "AudioInputDeviceCategory"},
    {&PIN_CATEGORY_CAPTURE, "CAPTURE"},
    {&PIN_CATEGORY_PREVIEW, "PREVIEW"},
};

}  // namespace

const char* MediaGuidShortName(const Guid& guid)
{
    for (const NamedGuid& n : kNames)
        if (*n.guid == guid)
            return n.name;
    return nullptr;
}
