// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media type record of the capture component layer and the format
// structures its format block holds. The structures have the byte layouts of
// the published formats (little-endian; the sizes and offsets are checked
// below), so a format block is the same bytes wherever it came from.
//
// A value type: copying an AM_MEDIA_TYPE copies its format block. Any thread.

#include "base/Guid.h"
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the format structures are stored in host order and must be little-endian"
#endif

using REFERENCE_TIME = int64_t;  // 100 ns units

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// biCompression values that are not FOURCCs.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: bottom-up for RGB kinds; |biHeight| is the height
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;  // BI_* or a FOURCC
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// FORMAT_VideoInfo.
struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate = 0;
    uint32_t dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;  // 0: not known
    BITMAPINFOHEADER bmiHeader;
};

// FORMAT_VideoInfo2.
struct VIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    uint32_t dwBitRate = 0;
    uint32_t dwBitErrorRate = 0;
    REFERENCE_TIME AvgTimePerFrame = 0;
    uint32_t dwInterlaceFlags = 0;
    uint32_t dwCopyProtectFlags = 0;
    uint32_t dwPictAspectRatioX = 0;
    uint32_t dwPictAspectRatioY = 0;
    uint32_t dwControlFlags = 0;
    uint32_t dwReserved2 = 0;
    BITMAPINFOHEADER bmiHeader;
};

// FORMAT_MPEG2Video: a VIDEOINFOHEADER2 and the codec's profile and level.
// The sequence header (cbSequenceHeader bytes) starts at dwSequenceHeader; a
// block holds at least kMpeg2VideoInfoMinSize bytes.
struct MPEG2VIDEOINFO {
    VIDEOINFOHEADER2 hdr;
    uint32_t dwStartTimeCode = 0;
    uint32_t cbSequenceHeader = 0;
    uint32_t dwProfile = 0;  // H.264: profile_idc (66 baseline, 77 main, 100 high, ...)
    uint32_t dwLevel = 0;    // H.264: level_idc (31 for 3.1, ...)
    uint32_t dwFlags = 0;
    uint32_t dwSequenceHeader[1] = {0};
};

// Format tags of WAVEFORMATEX.
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// FORMAT_WaveFormatEx. cbSize extra bytes may follow in the format block.
// Byte-packed (18 bytes); the other structures need no packing.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag = WAVE_FORMAT_PCM;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)

static_assert(sizeof(RECT) == 16, "RECT layout");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");
static_assert(sizeof(MPEG2VIDEOINFO) == 136, "MPEG2VIDEOINFO layout");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8, "WAVEFORMATEX layout");

constexpr size_t kMpeg2VideoInfoMinSize = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

struct AM_MEDIA_TYPE {
    Guid majortype;
    Guid subtype;
    bool bFixedSizeSamples = false;
    bool bTemporalCompression = false;
    uint32_t lSampleSize = 0;
    Guid formattype;  // FORMAT_None or the null Guid when there is no block
    std::vector<uint8_t> format;  // the format block, owned; empty: no block

    uint32_t cbFormat() const { return uint32_t(format.size()); }
    // The block's bytes; nullptr when there is no block.
    const uint8_t* pbFormat() const { return format.empty() ? nullptr : format.data(); }

    // Replaces the block with the bytes of a format structure.
    template <typename T>
    void SetFormat(const T& block)
    {
        static_assert(std::is_trivially_copyable<T>::value, "format blocks are plain bytes");
        format.resize(sizeof(T));
        std::memcpy(format.data(), &block, sizeof(T));
    }

    // A copy of the block's first sizeof(T) bytes as T; nothing when the block
    // is shorter. Never reads past the block.
    template <typename T>
    std::optional<T> FormatAs() const
    {
        static_assert(std::is_trivially_copyable<T>::value, "format blocks are plain bytes");
        if (format.size() < sizeof(T))
            return std::nullopt;
        T out;
        std::memcpy(&out, format.data(), sizeof(T));
        return out;
    }

    friend bool operator==(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
    {
        return a.majortype == b.majortype && a.subtype == b.subtype &&
               a.bFixedSizeSamples == b.bFixedSizeSamples &&
               a.bTemporalCompression == b.bTemporalCompression && a.lSampleSize == b.lSampleSize &&
               a.formattype == b.formattype && a.format == b.format;
    }
    friend bool operator!=(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) { return !(a == b); }
};

// The block as a VIDEOINFOHEADER: only for FORMAT_VideoInfo with a block of at
// least 88 bytes, otherwise nothing.
std::optional<VIDEOINFOHEADER> VideoInfoOf(const AM_MEDIA_TYPE& mt);
// The block as a WAVEFORMATEX: only for FORMAT_WaveFormatEx with a block of
// at least 18 bytes, otherwise nothing.
std::optional<WAVEFORMATEX> WaveFormatOf(const AM_MEDIA_TYPE& mt);
// The picture header of any video format type (FORMAT_VideoInfo,
// FORMAT_VideoInfo2, FORMAT_MPEG2Video) with a large enough block.
std::optional<BITMAPINFOHEADER> BitmapHeaderOf(const AM_MEDIA_TYPE& mt);
// The frame duration of any video format type; nothing without a block.
std::optional<REFERENCE_TIME> AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt);
