// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program's encoders accept, as checked when profile XML is read.

#include "base/Guid.h"
#include <cstdint>

namespace wmlimits {

inline constexpr int32_t kMaxFrameSize = 4096;       // width and height, pixels
inline constexpr int kMinChannels = 1;
inline constexpr int kMaxChannels = 2;
inline constexpr int kMinSampleRate = 8000;          // Hz
inline constexpr int kMaxSampleRate = 48000;
inline constexpr int kMinStreamNumber = 1;           // ASF stream numbers are 7 bits
inline constexpr int kMaxStreamNumber = 127;

inline constexpr uint16_t kWmaV1Tag = 0x0160;
inline constexpr uint16_t kWmaV2Tag = 0x0161;
inline constexpr uint32_t kWmv1 = MakeFourCC('W', 'M', 'V', '1');
inline constexpr uint32_t kWmv2 = MakeFourCC('W', 'M', 'V', '2');

inline constexpr Guid kMediaTypeAudio = GuidFromFourCC(MakeFourCC('a', 'u', 'd', 's'));
inline constexpr Guid kMediaTypeVideo = GuidFromFourCC(MakeFourCC('v', 'i', 'd', 's'));

}  // namespace wmlimits
