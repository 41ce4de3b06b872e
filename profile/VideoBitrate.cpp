// SPDX-License-Identifier: GPL-3.0-or-later
#include "profile/VideoBitrate.h"

#include <cmath>

namespace {

// The low 32 bits of v, read as a signed number.
int32_t Low32(int64_t v)
{
    const uint32_t u = uint32_t(uint64_t(v));
    return u <= 0x7FFFFFFFu ? int32_t(u) : int32_t(int64_t(u) - 0x100000000LL);
}

}  // namespace

int32_t VideoBitrate(int quality, int32_t w, int32_t h)
{
    constexpr float kQualityStep = 8.0f;
    constexpr float kDefaultBitsPerPixel = 0.87f;

    const int32_t area = Low32(int64_t(w) * int64_t(h));
    // Extended precision keeps factor * area exact for every slider position
    // and frame size, so truncation never depends on a rounding step.
    const long double factor = (static_cast<long double>(quality) - 6.0L) /
                                   static_cast<long double>(kQualityStep) +
                               static_cast<long double>(kDefaultBitsPerPixel);
    const long double bitrate = std::trunc(factor * static_cast<long double>(area));
    // |factor| < 2^29 and |area| <= 2^31, so the product fits an int64.
    return Low32(static_cast<int64_t>(bitrate));
}
