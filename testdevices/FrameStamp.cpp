// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/FrameStamp.h"

#include <cstring>

namespace framestamp {
namespace {

// A block reads as 1 above this mean luma and as 0 below it...
constexpr double kThreshold = 128.0;
// ...but only when the mean keeps this distance from the threshold.
constexpr double kMinContrast = 48.0;
constexpr double kMarkThreshold = 160.0;

// The middle half of r in both directions (at least one pixel).
Rect Middle(const Rect& r)
{
    Rect m;
    m.x = r.x + r.width / 4;
    m.y = r.y + r.height / 4;
    m.width = r.width / 2 > 0 ? r.width / 2 : 1;
    m.height = r.height / 2 > 0 ? r.height / 2 : 1;
    return m;
}

double MeanLuma(const std::uint8_t* luma, int stride, int pixelStep, const Rect& r)
{
    std::uint64_t sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        const std::uint8_t* p = luma + static_cast<std::ptrdiff_t>(y) * stride
                                + static_cast<std::ptrdiff_t>(r.x) * pixelStep;
        for (int x = 0; x < r.width; ++x, p += pixelStep)
            sum += *p;
    }
    return static_cast<double>(sum) / (static_cast<double>(r.width) * r.height);
}

void Fill(std::uint8_t* luma, int stride, int pixelStep, const Rect& r, std::uint8_t value)
{
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::uint8_t* p = luma + static_cast<std::ptrdiff_t>(y) * stride
                          + static_cast<std::ptrdiff_t>(r.x) * pixelStep;
        if (pixelStep == 1) {
            std::memset(p, value, static_cast<std::size_t>(r.width));
            continue;
        }
        for (int x = 0; x < r.width; ++x, p += pixelStep)
            *p = value;
    }
}

bool CanHoldStamp(int width, int height)
{
    return width >= kBits && height >= 8;
}

}  // namespace

Rect BandRect(int width, int height)
{
    return Rect{0, 0, width, height / 8};
}

Rect BlockRect(int index, int width, int height)
{
    const int x0 = index * width / kBits;
    const int x1 = (index + 1) * width / kBits;
    return Rect{x0, 0, x1 - x0, height / 8};
}

Rect SyncMarkRect(int width, int height)
{
    const int side = height / 4;
    return Rect{(width - side) / 2, (height - side) / 2, side, side};
}

bool InSyncWindow(std::uint64_t runningTimeNs)
{
    return runningTimeNs % kSyncPeriodNs < kSyncWindowNs;
}

void DrawStamp(std::uint8_t* luma, int stride, int width, int height, std::uint32_t frameNumber,
               int pixelStep)
{
    if (!CanHoldStamp(width, height))
        return;
    const std::uint16_t value = static_cast<std::uint16_t>(frameNumber & 0xFFFFu);
    for (int i = 0; i < kBits; ++i) {
        const bool one = (value >> (kBits - 1 - i)) & 1u;
        Fill(luma, stride, pixelStep, BlockRect(i, width, height), one ? kWhite : kBlack);
    }
}

std::optional<std::uint16_t> ReadStamp(const std::uint8_t* luma, int stride, int width, int height,
                                       int pixelStep)
{
    if (!CanHoldStamp(width, height))
        return std::nullopt;
    std::uint16_t value = 0;
    for (int i = 0; i < kBits; ++i) {
        const double mean = MeanLuma(luma, stride, pixelStep, Middle(BlockRect(i, width, height)));
        if (mean > kThreshold - kMinContrast && mean < kThreshold + kMinContrast)
            return std::nullopt;
        value = static_cast<std::uint16_t>((value << 1) | (mean > kThreshold ? 1u : 0u));
    }
    return value;
}

void DrawSyncMark(std::uint8_t* luma, int stride, int width, int height, int pixelStep)
{
    const Rect r = SyncMarkRect(width, height);
    if (r.width <= 0)
        return;
    Fill(luma, stride, pixelStep, r, kWhite);
}

double SyncMarkMeanLuma(const std::uint8_t* luma, int stride, int width, int height, int pixelStep)
{
    const Rect r = SyncMarkRect(width, height);
    if (r.width <= 0)
        return 0.0;
    return MeanLuma(luma, stride, pixelStep, Middle(r));
}

bool ReadSyncMark(const std::uint8_t* luma, int stride, int width, int height, int pixelStep)
{
    return SyncMarkMeanLuma(luma, stride, width, height, pixelStep) > kMarkThreshold;
}

}  // namespace framestamp
