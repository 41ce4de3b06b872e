// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Identifiers of the capture component layer: major types, subtypes, format
// types, device categories and pin categories. The values are the published
// ones, so that media types and stored settings keep their meaning.

#include "base/Guid.h"

// Major types. 'vids' and 'auds' as FOURCC-based identifiers.
inline constexpr Guid MEDIATYPE_Video = GuidFromFourCC(MakeFourCC('v', 'i', 'd', 's'));
inline constexpr Guid MEDIATYPE_Audio = GuidFromFourCC(MakeFourCC('a', 'u', 'd', 's'));
inline constexpr Guid MEDIATYPE_Stream{0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIATYPE_Interleaved = GuidFromFourCC(MakeFourCC('i', 'a', 'v', 's'));

// Video subtypes. The FOURCC ones follow the FOURCC rule; the RGB ones do not.
inline constexpr Guid MEDIASUBTYPE_YUY2 = GuidFromFourCC(MakeFourCC('Y', 'U', 'Y', '2'));
inline constexpr Guid MEDIASUBTYPE_UYVY = GuidFromFourCC(MakeFourCC('U', 'Y', 'V', 'Y'));
inline constexpr Guid MEDIASUBTYPE_YVYU = GuidFromFourCC(MakeFourCC('Y', 'V', 'Y', 'U'));
inline constexpr Guid MEDIASUBTYPE_NV12 = GuidFromFourCC(MakeFourCC('N', 'V', '1', '2'));
inline constexpr Guid MEDIASUBTYPE_NV21 = GuidFromFourCC(MakeFourCC('N', 'V', '2', '1'));
inline constexpr Guid MEDIASUBTYPE_I420 = GuidFromFourCC(MakeFourCC('I', '4', '2', '0'));
inline constexpr Guid MEDIASUBTYPE_YV12 = GuidFromFourCC(MakeFourCC('Y', 'V', '1', '2'));
inline constexpr Guid MEDIASUBTYPE_Y800 = GuidFromFourCC(MakeFourCC('Y', '8', '0', '0'));
inline constexpr Guid MEDIASUBTYPE_MJPG = GuidFromFourCC(MakeFourCC('M', 'J', 'P', 'G'));
inline constexpr Guid MEDIASUBTYPE_H264 = GuidFromFourCC(MakeFourCC('H', '2', '6', '4'));
inline constexpr Guid MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_ARGB32{0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};

// Audio subtypes: the wave format tag as the first field.
inline constexpr Guid MEDIASUBTYPE_PCM = GuidFromFourCC(0x00000001);
inline constexpr Guid MEDIASUBTYPE_IEEE_FLOAT = GuidFromFourCC(0x00000003);

// Format types: which structure an AM_MEDIA_TYPE's format block holds.
inline constexpr Guid FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid FORMAT_VideoInfo2{0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr Guid FORMAT_MPEG2Video{0xE06D80E3, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
inline constexpr Guid FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid FORMAT_None{0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// Device categories of the system device lists.
inline constexpr Guid CLSID_VideoInputDeviceCategory{0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr Guid CLSID_AudioInputDeviceCategory{0x33D9A762, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// Pin categories of a capture device's output pins.
inline constexpr Guid PIN_CATEGORY_CAPTURE{0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr Guid PIN_CATEGORY_PREVIEW{0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};

// The short name of one of the identifiers above, without prefix: "Video",
// "YUY2", "RGB24", "PCM", "IEEE_FLOAT", "VideoInfo", "WaveFormatEx", "None",
// "VideoInputDeviceCategory", "CAPTURE", ... nullptr for any other identifier.
// The returned text is static.
const char* MediaGuidShortName(const Guid& guid);
