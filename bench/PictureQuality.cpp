// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PictureQuality.h"

#include "testdevices/FrameStamp.h"

#include <cmath>
#include <vector>

namespace {

// The same rows of two pictures, as borrowed pointers. There is no stride field, so a part can be
// cut out only by whole rows.
struct Plane {
    const std::uint8_t* a;
    const std::uint8_t* b;
    int width, height;  // of the part compared; rows are `width` apart
};

double SquaredError(const Plane& p)
{
    double sum = 0;
    const std::size_t n = std::size_t(p.width) * std::size_t(p.height);
    for (std::size_t i = 0; i < n; ++i) {
        const int d = int(p.a[i]) - int(p.b[i]);
        sum += d * d;
    }
    // Left as a sum, so that the caller can pool the three planes before dividing.
    return sum;
}

// SSIM of one plane: sums over 4x4 blocks, then every 2x2 group of blocks
// (an 8x8 window) scored and averaged.
double Ssim(const Plane& p)
{
    const int bw = p.width / 4, bh = p.height / 4;
    // Without two blocks each way there is no 8x8 window, and the division at the end would be by
    // zero.
    if (bw < 2 || bh < 2)
        return 1.0;
    struct Sums {
        std::int64_t a, b, squares, cross;
    };
    // Block sums are kept because neighbouring windows overlap: an inner block belongs to four of
    // them. Columns and rows past the last full block are not scored, so a width of 322 counts
    // 320.
    std::vector<Sums> blocks(std::size_t(bw) * std::size_t(bh));
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            Sums s{0, 0, 0, 0};
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const std::size_t i = std::size_t(by * 4 + y) * std::size_t(p.width) + std::size_t(bx * 4 + x);
                    const int u = p.a[i], v = p.b[i];
                    s.a += u;
                    s.b += v;
                    s.squares += u * u + v * v;
                    s.cross += u * v;
                }
            blocks[std::size_t(by) * std::size_t(bw) + std::size_t(bx)] = s;
        }
    // These constants keep the quotient defined: for two black windows all sums are 0 and the
    // score is c1 * c2 / (c1 * c2) = 1.
    const double c1 = 0.01 * 0.01 * 255 * 255 * 64;
    const double c2 = 0.03 * 0.03 * 255 * 255 * 64 * 63;
    double total = 0;
    for (int by = 0; by + 1 < bh; ++by)
        for (int bx = 0; bx + 1 < bw; ++bx) {
            double a = 0, b = 0, squares = 0, cross = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const Sums& s = blocks[std::size_t(by + dy) * std::size_t(bw) + std::size_t(bx + dx)];
                    a += double(s.a);
                    b += double(s.b);
                    squares += double(s.squares);
                    cross += double(s.cross);
                }
            // Both pictures' variances together, scaled by 64 * 64 to avoid dividing. Two flat
            // windows of value 100 have a = b = 6400 and squares = 1280000, which gives 81920000 -
            // 40960000 - 40960000 = 0.
            const double variance = squares * 64 - a * a - b * b;
            const double covariance = cross * 64 - a * b;
            total += (2 * a * b + c1) * (2 * covariance + c2) / ((a * a + b * b + c1) * (variance + c2));
        }
    return total / (double(bw - 1) * double(bh - 1));
}

}  // namespace

PictureScore ComparePictures(const std::uint8_t* decoded, const std::uint8_t* source, int width, int height)
{
    // The first luma row below the band, rounded up to an even row so that
    // chroma rows match.
    const int top = (framestamp::BandRect(width, height).height + 1) & ~1;
    const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
    const std::size_t chromaBytes = lumaBytes / 4;
    const std::size_t lumaSkip = std::size_t(top) * std::size_t(width);
    // Half the rows of half the width: a top of 16 at width 640 skips 10240 luma bytes but 8 * 320
    // = 2560 in each chroma plane.
    const std::size_t chromaSkip = std::size_t(top / 2) * std::size_t(width / 2);
    const Plane y{decoded + lumaSkip, source + lumaSkip, width, height - top};
    const Plane u{decoded + lumaBytes + chromaSkip, source + lumaBytes + chromaSkip, width / 2, (height - top) / 2};
    // u.a already includes the skip, so one whole chroma plane further on is the same row of V.
    const Plane v{u.a + chromaBytes, u.b + chromaBytes, width / 2, (height - top) / 2};
    PictureScore score;
    const double samples = double(y.width) * y.height + 2.0 * u.width * u.height;
    score.mse = (SquaredError(y) + SquaredError(u) + SquaredError(v)) / samples;
    // The weights add up to 6, so equal plane scores pass through unchanged. Luma 0.9 with both
    // chroma planes at 0.6 gives (3.6 + 1.2) / 6 = 0.8.
    score.ssim = (4 * Ssim(y) + Ssim(u) + Ssim(v)) / 6;
    return score;
}

double Psnr(double mse)
{
    // Identical pictures would divide by zero, so they get a fixed 99. An error of 65.025 gives 30
    // dB.
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}
