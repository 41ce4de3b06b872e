// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/TestPicture.h"

#include "testdevices/FrameStamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint8_t kNeutralChroma = 128;
// Noise patch luma: kNoiseBase + 0..31, mean about 70. Low enough in
// amplitude that an encoder at its coarsest quantiser drops it (so low
// bitrates stay reachable), rich enough to take every bit a fine quantiser
// offers (so high bitrates are reached too).
constexpr int kNoiseBase = 54;
constexpr int kNoiseMask = 31;
// Scroll step, pixels per frame. Small and constant: a larger step makes the
// encoder's motion search much slower on big frames.
constexpr int kScrollStep = 2;

std::uint8_t Clamp(double v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

std::uint64_t XorShift(std::uint64_t& s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

// Sets the chroma of every pixel pair that overlaps columns x0 .. x0 + w - 1.
void NeutralChroma(std::uint8_t* row, int x0, int w)
{
    for (int pair = x0 / 2; pair <= (x0 + w - 1) / 2; ++pair) {
        row[4 * pair + 1] = kNeutralChroma;
        row[4 * pair + 3] = kNeutralChroma;
    }
}

}  // namespace

TestPicture::TestPicture(int width, int height)
    : width_(width),
      height_(height),
      period_(256),
      step_(kScrollStep),
      textureStride_(2 * (width + period_)),
      noiseState_(0x243F6A8885A308D3ull)
{
    BuildTexture();
    bandRow_.resize(static_cast<std::size_t>(2 * width_));
    for (int x = 0; x < width_; ++x) {
        bandRow_[2 * x] = framestamp::kBlack;
        bandRow_[2 * x + 1] = kNeutralChroma;
    }
}

std::size_t TestPicture::Yuy2Size() const
{
    return static_cast<std::size_t>(2 * width_) * static_cast<std::size_t>(height_);
}

void TestPicture::BuildTexture()
{
    // One period of the texture, then repeated across width + period columns
    // so that any scroll offset is one contiguous copy per row.
    const double pi = 3.14159265358979323846;
    texture_.assign(static_cast<std::size_t>(textureStride_) * height_, 0);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(2 * period_));
    for (int y = 0; y < height_; ++y) {
        const double fy = static_cast<double>(y) / height_;
        for (int x = 0; x < period_; x += 2) {
            std::uint8_t luma[2];
            for (int k = 0; k < 2; ++k) {
                const int px = x + k;
                const double fx = static_cast<double>(px) / period_;
                // Diagonal waves plus a soft checkerboard of 32-pixel squares.
                // Kept moderate: every keyframe pays for this texture, and
                // the stamp and the noise patch already cost a fixed share.
                double v = 128.0 + 24.0 * std::sin(2 * pi * (2 * fx + 3 * fy))
                           + 6.0 * std::sin(2 * pi * (5 * fx - 7 * fy));
                v += (((px / 32) + (y / 32)) & 1) ? 10.0 : -10.0;
                luma[k] = Clamp(v);
            }
            const double fx = static_cast<double>(x) / period_;
            tile[2 * x] = luma[0];
            tile[2 * x + 1] = Clamp(128.0 + 48.0 * std::sin(2 * pi * (fx + fy)));
            tile[2 * x + 2] = luma[1];
            tile[2 * x + 3] = Clamp(128.0 + 48.0 * std::cos(2 * pi * (fx - 2 * fy)));
        }
        std::uint8_t* row = texture_.data() + static_cast<std::size_t>(textureStride_) * y;
        for (int x = 0; x < width_ + period_; x += period_) {
            const int n = std::min(period_, width_ + period_ - x);
            std::memcpy(row + 2 * x, tile.data(), static_cast<std::size_t>(2 * n));
        }
    }
}

void TestPicture::PaintYuy2(std::uint8_t* dst, int stride, std::uint32_t frameNumber, bool syncMark)
{
    const framestamp::Rect band = framestamp::BandRect(width_, height_);
    const std::size_t rowBytes = static_cast<std::size_t>(2 * width_);

    // Stamp band: black luma, neutral chroma, then the stamp blocks.
    for (int y = 0; y < band.height; ++y)
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride, bandRow_.data(), rowBytes);
    framestamp::DrawStamp(dst, stride, width_, height_, frameNumber, 2);

    // Texture, scrolled left by step_ pixels per frame.
    const int offset = static_cast<int>((static_cast<std::uint64_t>(frameNumber) * step_) % period_);
    for (int y = band.height; y < height_; ++y) {
        const std::uint8_t* src = texture_.data() + static_cast<std::size_t>(textureStride_) * y + 2 * offset;
        std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * stride, src, rowBytes);
    }

    if (syncMark) {
        const framestamp::Rect r = framestamp::SyncMarkRect(width_, height_);
        framestamp::DrawSyncMark(dst, stride, width_, height_, 2);
        for (int y = r.y; y < r.y + r.height; ++y)
            NeutralChroma(dst + static_cast<std::ptrdiff_t>(y) * stride, r.x, r.width);
    } else {
        // The noise of frame n is the same whenever it is painted.
        noiseState_ = (0x243F6A8885A308D3ull ^ ((static_cast<std::uint64_t>(frameNumber) + 1) * 0x9E3779B97F4A7C15ull)) | 1;
        PaintNoise(dst, stride);
    }
}

void TestPicture::PaintNoise(std::uint8_t* dst, int stride)
{
    const framestamp::Rect r = framestamp::SyncMarkRect(width_, height_);
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        NeutralChroma(row, r.x, r.width);
        std::uint8_t* p = row + 2 * r.x;
        std::uint64_t bits = 0;
        for (int x = 0; x < r.width; ++x, p += 2) {
            if ((x & 7) == 0)
                bits = XorShift(noiseState_);
            *p = static_cast<std::uint8_t>(kNoiseBase + (bits & kNoiseMask));
            bits >>= 8;
        }
    }
}
