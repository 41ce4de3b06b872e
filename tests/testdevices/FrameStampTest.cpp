// SPDX-License-Identifier: GPL-3.0-or-later
// The frame stamp layout, writer and reader, on plain luma images.
#include "testdevices/FrameStamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

using framestamp::Rect;

namespace {

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

const Size kSizes[] = {{640, 480}, {160, 120}, {176, 144}, {352, 288}, {1280, 720}, {1920, 1080}, {100, 64}};

const std::uint32_t kFrameNumbers[] = {0, 1, 2, 3, 0x5555, 0xAAAA, 0x8000, 0x7FFF, 0xFFFF, 65536, 65537, 1234567};

// A luma image of w x h pixels, pixelStep bytes apart (2 imitates YUY2).
struct Image {
    Image(int w, int h, int step, std::uint8_t fill)
        : width(w), height(h), pixelStep(step), bytes(static_cast<std::size_t>(w * step * h), fill)
    {
    }
    int stride() const { return width * pixelStep; }
    std::uint8_t& at(int x, int y) { return bytes[static_cast<std::size_t>(y * stride() + x * pixelStep)]; }
    std::uint8_t* data() { return bytes.data(); }

    int width;
    int height;
    int pixelStep;
    std::vector<std::uint8_t> bytes;
};

Image Stamped(const Size& size, int step, std::uint32_t frame)
{
    Image img(size.width, size.height, step, 90);
    framestamp::DrawStamp(img.data(), img.stride(), size.width, size.height, frame, step);
    return img;
}

// Nearest-neighbour resize of a step-1 image.
Image Resized(Image& src, int w, int h)
{
    Image dst(w, h, 1, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dst.at(x, y) = src.at(x * src.width / w, y * src.height / h);
    return dst;
}

class StampLayout : public ::testing::TestWithParam<Size> {};

TEST_P(StampLayout, BlocksTileTheTopEighthLeftToRight)
{
    const Size s = GetParam();
    const Rect band = framestamp::BandRect(s.width, s.height);
    EXPECT_EQ(band.x, 0);
    EXPECT_EQ(band.y, 0);
    EXPECT_EQ(band.width, s.width);
    EXPECT_EQ(band.height, s.height / 8);
    int next = 0;
    for (int i = 0; i < framestamp::kBits; ++i) {
        const Rect b = framestamp::BlockRect(i, s.width, s.height);
        EXPECT_EQ(b.x, i * s.width / 16) << i;
        EXPECT_EQ(b.x, next) << "block " << i << " leaves a gap";
        EXPECT_EQ(b.x + b.width, (i + 1) * s.width / 16) << i;
        EXPECT_EQ(b.y, 0);
        EXPECT_EQ(b.height, s.height / 8);
        next = b.x + b.width;
    }
    EXPECT_EQ(next, s.width);
}

TEST_P(StampLayout, SyncMarkIsACentredSquareOfAQuarterHeight)
{
    const Size s = GetParam();
    const Rect m = framestamp::SyncMarkRect(s.width, s.height);
    EXPECT_EQ(m.width, s.height / 4);
    EXPECT_EQ(m.height, s.height / 4);
    EXPECT_LE(std::abs((m.x + m.width / 2.0) - s.width / 2.0), 1.0);
    EXPECT_LE(std::abs((m.y + m.height / 2.0) - s.height / 2.0), 1.0);
    EXPECT_GE(m.y, framestamp::BandRect(s.width, s.height).height) << "the mark must not touch the stamp band";
}

INSTANTIATE_TEST_SUITE_P(Sizes, StampLayout, ::testing::ValuesIn(kSizes));

class StampRoundTrip : public ::testing::TestWithParam<std::tuple<Size, int>> {};

TEST_P(StampRoundTrip, WritesBitsMsbFirstAndReadsThemBack)
{
    const auto [size, step] = GetParam();
    for (std::uint32_t frame : kFrameNumbers) {
        Image img = Stamped(size, step, frame);
        const std::uint16_t expected = static_cast<std::uint16_t>(frame & 0xFFFF);
        for (int i = 0; i < framestamp::kBits; ++i) {
            const Rect b = framestamp::BlockRect(i, size.width, size.height);
            const std::uint8_t want = ((expected >> (15 - i)) & 1) ? 255 : 0;
            // Every corner of the block carries the bit.
            EXPECT_EQ(img.at(b.x, b.y), want) << "frame " << frame << " block " << i;
            EXPECT_EQ(img.at(b.x + b.width - 1, b.y + b.height - 1), want) << "frame " << frame << " block " << i;
        }
        // The row right under the band is untouched.
        EXPECT_EQ(img.at(size.width / 2, size.height / 8), 90);
        const auto read = framestamp::ReadStamp(img.data(), img.stride(), size.width, size.height, step);
        ASSERT_TRUE(read.has_value()) << "frame " << frame;
        EXPECT_EQ(*read, expected) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(SizesAndSteps, StampRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::Values(1, 2)));

TEST(FrameStamp, SurvivesNoiseAndBlur)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (std::uint32_t frame : kFrameNumbers) {
        Image img = Stamped({640, 480}, 1, frame);
        // 5x5 box blur of the band, then noise over everything.
        Image blurred = img;
        for (int y = 2; y < 60 + 2; ++y)
            for (int x = 2; x < 640 - 2; ++x) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        sum += img.at(x + dx, y + dy);
                blurred.at(x, y) = static_cast<std::uint8_t>(sum / 25);
            }
        for (auto& p : blurred.bytes)
            p = static_cast<std::uint8_t>(std::clamp(p + noise(rng), 0, 255));
        const auto read = framestamp::ReadStamp(blurred.data(), blurred.stride(), 640, 480);
        ASSERT_TRUE(read.has_value()) << frame;
        EXPECT_EQ(*read, frame & 0xFFFF);
    }
}

TEST(FrameStamp, SurvivesScaling)
{
    const Size targets[] = {{320, 240}, {176, 144}, {1280, 960}, {1920, 1080}};
    for (std::uint32_t frame : kFrameNumbers) {
        Image img = Stamped({640, 480}, 1, frame);
        for (const Size& t : targets) {
            Image scaled = Resized(img, t.width, t.height);
            const auto read = framestamp::ReadStamp(scaled.data(), scaled.stride(), t.width, t.height);
            ASSERT_TRUE(read.has_value()) << frame << " at " << t.width << "x" << t.height;
            EXPECT_EQ(*read, frame & 0xFFFF) << t.width << "x" << t.height;
        }
    }
}

TEST(FrameStamp, UnclearOrMissingStampReadsAsNone)
{
    Image grey(640, 480, 1, 128);
    EXPECT_FALSE(framestamp::ReadStamp(grey.data(), grey.stride(), 640, 480).has_value());

    // One block half-way between black and white makes the whole stamp unreadable.
    Image img = Stamped({640, 480}, 1, 0xFFFF);
    const Rect b = framestamp::BlockRect(9, 640, 480);
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x)
            img.at(x, y) = 140;
    EXPECT_FALSE(framestamp::ReadStamp(img.data(), img.stride(), 640, 480).has_value());

    Image tiny(12, 6, 1, 255);
    EXPECT_FALSE(framestamp::ReadStamp(tiny.data(), tiny.stride(), 12, 6).has_value());
}

TEST(FrameStamp, SyncMarkIsWhiteSquareAndReadsBack)
{
    for (const Size& s : kSizes) {
        Image img(s.width, s.height, 2, 70);
        EXPECT_FALSE(framestamp::ReadSyncMark(img.data(), img.stride(), s.width, s.height, 2));
        EXPECT_LT(framestamp::SyncMarkMeanLuma(img.data(), img.stride(), s.width, s.height, 2), 120.0);

        framestamp::DrawSyncMark(img.data(), img.stride(), s.width, s.height, 2);
        EXPECT_TRUE(framestamp::ReadSyncMark(img.data(), img.stride(), s.width, s.height, 2));
        EXPECT_GT(framestamp::SyncMarkMeanLuma(img.data(), img.stride(), s.width, s.height, 2), 200.0);

        const Rect m = framestamp::SyncMarkRect(s.width, s.height);
        EXPECT_EQ(img.at(m.x, m.y), 255);
        EXPECT_EQ(img.at(m.x + m.width - 1, m.y + m.height - 1), 255);
        EXPECT_EQ(img.at(m.x - 1, m.y), 70) << "drawn outside the square";
        EXPECT_EQ(img.at(m.x + m.width, m.y + m.height - 1), 70) << "drawn outside the square";
        EXPECT_EQ(img.at(m.x, m.y - 1), 70) << "drawn outside the square";
        EXPECT_EQ(img.at(m.x, m.y + m.height), 70) << "drawn outside the square";
    }
}

TEST(FrameStamp, SyncWindowIsTheFirstTenthOfEachSecond)
{
    const std::pair<std::uint64_t, bool> cases[] = {
        {0, true},
        {99999999, true},
        {100000000, false},
        {500000000, false},
        {999999999, false},
        {1000000000, true},
        {1099999999, true},
        {1100000000, false},
        {3600ull * 1000000000ull + 42000000, true},
        {3600ull * 1000000000ull + 142000000, false},
    };
    for (const auto& [t, inside] : cases)
        EXPECT_EQ(framestamp::InSyncWindow(t), inside) << t;
}

}  // namespace
