// SPDX-License-Identifier: GPL-3.0-or-later
// The camera pictures and the microphone tone, without GStreamer.
#include "testdevices/FrameStamp.h"
#include "testdevices/NaturalScene.h"
#include "testdevices/TestPicture.h"
#include "testdevices/ToneSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

class PictureTest : public ::testing::TestWithParam<Size> {
protected:
    std::vector<std::uint8_t> Paint(TestPicture& picture, std::uint32_t frame, bool mark)
    {
        std::vector<std::uint8_t> yuy2(picture.Yuy2Size());
        picture.PaintYuy2(yuy2.data(), 2 * picture.Width(), frame, mark);
        return yuy2;
    }
};

TEST_P(PictureTest, StampBandHoldsOnlyTheStamp)
{
    const Size s = GetParam();
    TestPicture picture(s.width, s.height);
    for (std::uint32_t frame : {0u, 1u, 0xBEEFu, 70000u}) {
        const auto img = Paint(picture, frame, false);
        const int stride = 2 * s.width;
        for (int y = 0; y < s.height / 8; ++y) {
            for (int x = 0; x < s.width; ++x) {
                int block = 0;
                while (x >= framestamp::BlockRect(block + 1, s.width, s.height).x && block < 15)
                    ++block;
                const bool bit = ((frame & 0xFFFF) >> (15 - block)) & 1;
                ASSERT_EQ(img[y * stride + 2 * x], bit ? 255 : 0) << "frame " << frame << " at " << x << "," << y;
                ASSERT_EQ(img[y * stride + 2 * x + 1], 128) << "chroma at " << x << "," << y;
            }
        }
        const auto read = framestamp::ReadStamp(img.data(), stride, s.width, s.height, 2);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, frame & 0xFFFF);
    }
}

TEST_P(PictureTest, CentreIsDarkWithoutTheMarkAndWhiteWithIt)
{
    const Size s = GetParam();
    TestPicture picture(s.width, s.height);
    const int stride = 2 * s.width;
    for (std::uint32_t frame = 0; frame < 4; ++frame) {
        const auto plain = Paint(picture, frame, false);
        EXPECT_LT(framestamp::SyncMarkMeanLuma(plain.data(), stride, s.width, s.height, 2), 120.0);
        EXPECT_FALSE(framestamp::ReadSyncMark(plain.data(), stride, s.width, s.height, 2));

        const auto marked = Paint(picture, frame, true);
        EXPECT_GT(framestamp::SyncMarkMeanLuma(marked.data(), stride, s.width, s.height, 2), 200.0);
        EXPECT_TRUE(framestamp::ReadSyncMark(marked.data(), stride, s.width, s.height, 2));
        const framestamp::Rect m = framestamp::SyncMarkRect(s.width, s.height);
        for (int y = m.y; y < m.y + m.height; ++y)
            for (int x = m.x; x < m.x + m.width; ++x) {
                ASSERT_EQ(marked[y * stride + 2 * x], 255) << x << "," << y;
                ASSERT_EQ(marked[y * stride + 4 * (x / 2) + 1], 128) << "U at " << x << "," << y;
                ASSERT_EQ(marked[y * stride + 4 * (x / 2) + 3], 128) << "V at " << x << "," << y;
            }
    }
}

// Mean absolute luma difference of two frames over the rows below the band,
// leaving out the centre square.
double TextureDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, const Size& s)
{
    const framestamp::Rect m = framestamp::SyncMarkRect(s.width, s.height);
    double sum = 0;
    long count = 0;
    for (int y = s.height / 8; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height)
                continue;
            const std::size_t i = static_cast<std::size_t>(y * 2 * s.width + 2 * x);
            sum += std::abs(int(a[i]) - int(b[i]));
            ++count;
        }
    return sum / count;
}

TEST_P(PictureTest, PictureMovesAndHasDetail)
{
    const Size s = GetParam();
    TestPicture picture(s.width, s.height);
    const auto first = Paint(picture, 0, false);
    const auto later = Paint(picture, 15, false);
    // Half a second later the texture has visibly moved.
    EXPECT_GT(TextureDifference(first, later, s), 4.0);
    // Same frame number, same texture (only the noise patch is fresh).
    const auto again = Paint(picture, 15, false);
    EXPECT_EQ(TextureDifference(later, again, s), 0.0);

    // The texture is not flat: luma varies across each row band.
    double mean = 0, square = 0;
    long n = 0;
    for (int y = s.height / 8; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double v = first[static_cast<std::size_t>(y * 2 * s.width + 2 * x)];
            mean += v;
            square += v * v;
            ++n;
        }
    mean /= n;
    EXPECT_GT(std::sqrt(square / n - mean * mean), 10.0);
}

TEST_P(PictureTest, NoisePatchIsFreshInEveryFrame)
{
    const Size s = GetParam();
    TestPicture picture(s.width, s.height);
    const auto a = Paint(picture, 5, false);
    const auto b = Paint(picture, 6, false);
    const auto again = Paint(picture, 5, false);
    const framestamp::Rect m = framestamp::SyncMarkRect(s.width, s.height);
    long differing = 0, repainted = 0, total = 0;
    for (int y = m.y; y < m.y + m.height; ++y)
        for (int x = m.x; x < m.x + m.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * 2 * s.width + 2 * x);
            differing += a[i] != b[i];
            repainted += a[i] != again[i];
            ++total;
        }
    EXPECT_GT(differing, total * 8 / 10) << "the next frame's noise is fresh";
    EXPECT_EQ(repainted, 0) << "a frame painted again has the same noise";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureTest,
                         ::testing::Values(Size{640, 480}, Size{160, 120}, Size{176, 144}, Size{352, 288},
                                           Size{1280, 720}, Size{1920, 1080}));

TEST(ToneSignal, SampleTimeIsExactWithoutOverflow)
{
    struct Case {
        std::uint64_t origin;
        int rate;
        std::uint64_t index;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {0, 44100, 0, 0},
        {0, 44100, 1, 22675},           // 22675.73 rounded down
        {0, 44100, 44100, 1000000000},
        {5, 22050, 11025, 500000005},
        {0, 8000, 3, 375000},
        {0, 11025, 11026, 1000090702},  // 1 s + 90702.9 ns
        // Ten days of samples at 48 kHz: index * 1e9 overflows 64 bits.
        {1000, 48000, 48000ull * 864000ull + 1, 864000ull * 1000000000ull + 20833 + 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tone::SampleTime(c.origin, c.rate, c.index), c.expected) << c.rate << " " << c.index;
}

TEST(ToneSignal, ToneInTheSyncWindowExactSilenceElsewhere)
{
    const int rate = 48000;
    const int channels = 2;
    const std::uint64_t origin = 37000000;  // streaming started at 37 ms
    const int frames = 19 * rate / 10;  // 37 ms .. 1.937 s of running time
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * channels));
    tone::FillS16(pcm.data(), channels, rate, origin, 0, frames);

    double toneEnergy = 0;
    long toneSamples = 0;
    int peak = 0;
    int crossings = 0;
    for (int i = 0; i < frames; ++i) {
        const std::int16_t left = pcm[static_cast<std::size_t>(2 * i)];
        ASSERT_EQ(left, pcm[static_cast<std::size_t>(2 * i + 1)]) << "channels differ at " << i;
        const std::uint64_t t = tone::SampleTime(origin, rate, static_cast<std::uint64_t>(i));
        if (!framestamp::InSyncWindow(t)) {
            ASSERT_EQ(left, 0) << "sample " << i << " should be silent";
            continue;
        }
        toneEnergy += double(left) * left;
        ++toneSamples;
        peak = std::max(peak, std::abs(int(left)));
        if (i > 0 && framestamp::InSyncWindow(tone::SampleTime(origin, rate, i - 1))
            && (left >= 0) != (pcm[static_cast<std::size_t>(2 * (i - 1))] >= 0))
            ++crossings;
    }
    // 63 ms of the first window (it started at 37 ms) and the whole second one.
    EXPECT_NEAR(toneSamples, (63 + 100) * rate / 1000, 2);
    EXPECT_NEAR(std::sqrt(toneEnergy / toneSamples), 0.5 * 32767 / std::sqrt(2.0), 0.01 * 11585);
    EXPECT_NEAR(peak, 16383, 20);
    // 1 kHz: two sign changes per millisecond.
    EXPECT_NEAR(crossings, 2 * (63 + 100), 4);
}

TEST(ToneSignal, EightBitSilenceIsMidScale)
{
    const int rate = 8000;
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(rate));
    tone::FillU8(pcm.data(), 1, rate, 0, 0, rate);
    int loud = 0;
    for (int i = 0; i < rate; ++i) {
        if (i < rate / 10) {
            loud += std::abs(int(pcm[static_cast<std::size_t>(i)]) - 128) > 32;
            EXPECT_LE(std::abs(int(pcm[static_cast<std::size_t>(i)]) - 128), 64);
        } else {
            ASSERT_EQ(pcm[static_cast<std::size_t>(i)], 128) << i;
        }
    }
    EXPECT_GT(loud, rate / 10 / 3);
}

TEST(ToneSignal, ChunksJoinWithoutAPhaseJump)
{
    const int rate = 22050;
    std::vector<std::int16_t> whole(static_cast<std::size_t>(rate / 5));
    tone::FillS16(whole.data(), 1, rate, 0, 0, rate / 5);
    std::vector<std::int16_t> chunked(whole.size());
    std::uint64_t first = 0;
    for (int k = 0; first < whole.size(); ++k) {
        const std::uint64_t end = std::min<std::uint64_t>(whole.size(), (k + 1) * rate / 100);
        tone::FillS16(chunked.data() + first, 1, rate, 0, first, static_cast<int>(end - first));
        first = end;
    }
    EXPECT_EQ(whole, chunked);
}

}  // namespace

namespace {

std::vector<std::uint8_t> PaintScene(const NaturalScene& scene, std::uint32_t frame)
{
    std::vector<std::uint8_t> yuy2(scene.Yuy2Size());
    scene.PaintYuy2(yuy2.data(), 2 * scene.Width(), frame);
    return yuy2;
}

// Mean and standard deviation of the luma difference of two YUY2 pictures
// below the stamp band.
void LumaDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height,
                    double* mean, double* deviation)
{
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = height / 8; y < height; ++y)
        for (int x = 0; x < width; ++x, ++n) {
            const double d = double(a[std::size_t(y * 2 * width + 2 * x)]) - b[std::size_t(y * 2 * width + 2 * x)];
            sum += d;
            squares += d * d;
        }
    *mean = sum / n;
    *deviation = std::sqrt(squares / n - *mean * *mean);
}

}  // namespace

// The room: frame n is the same byte for byte whichever painter paints it and
// whatever it painted before, it carries its stamp, it moves from frame to
// frame, and the noisy room is the calm one with sensor noise of a webcam's
// strength.
TEST(NaturalScene, FrameNIsTheSameWheneverItIsPaintedCarriesItsStampAndMoves)
{
    constexpr int kWidth = 320, kHeight = 240;
    const NaturalScene noisy(kWidth, kHeight, NaturalScene::Kind::Noisy);
    const NaturalScene calm(kWidth, kHeight, NaturalScene::Kind::Calm);
    const auto frame7 = PaintScene(noisy, 7);
    PaintScene(noisy, 8);
    EXPECT_EQ(PaintScene(noisy, 7), frame7);
    EXPECT_EQ(PaintScene(NaturalScene(kWidth, kHeight, NaturalScene::Kind::Noisy), 7), frame7);

    for (std::uint32_t frame : {0u, 7u, 1000u}) {
        SCOPED_TRACE(frame);
        const auto picture = PaintScene(noisy, frame);
        EXPECT_EQ(framestamp::ReadStamp(picture.data(), 2 * kWidth, kWidth, kHeight, 2),
                  std::optional<std::uint16_t>(std::uint16_t(frame)));
    }

    double mean = 0, deviation = 0;
    LumaDifference(PaintScene(calm, 31), PaintScene(calm, 30), kWidth, kHeight, &mean, &deviation);
    EXPECT_GT(deviation, 2.0) << "the picture moves";
    LumaDifference(PaintScene(noisy, 30), PaintScene(calm, 30), kWidth, kHeight, &mean, &deviation);
    EXPECT_NEAR(mean, 0.0, 0.2);
    EXPECT_GT(deviation, 3.0);
    EXPECT_LT(deviation, 6.0);
}
