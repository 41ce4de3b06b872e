// SPDX-License-Identifier: GPL-3.0-or-later
// The level of the sound that goes into the file: each block's peak and RMS
// per channel, read by the UI thread as the loudest since it last looked,
// and how long the sound has stayed below the floor of silence.
#include "media/writer/SoundLevelMeter.h"
#include "tests/support/SoundBlocks.h"

#include <gtest/gtest.h>
#include <cmath>

namespace {
constexpr int kRate = 22050;
constexpr std::size_t kBlock = 882;  // 40 ms

double Db(float level)
{
    return 20 * std::log10(double(level));
}
}  // namespace

// A sine's peak is its amplitude and its RMS the amplitude over the square
// root of two, on each channel; silence is nothing.
TEST(SoundLevelMeter, MeasuresEachChannelsPeakAndRms)
{
    struct Case {
        const char* name;
        double left, right;
    };
    for (const Case& c : {Case{"half scale", 0.5, 0.5}, Case{"one channel quiet", 0.25, 0.0},
                          Case{"full scale", 1.0, 0.1}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(kBlock * 2);
        const std::vector<float> left = SineBlock(1, kRate, kBlock, c.left);
        const std::vector<float> right = SineBlock(1, kRate, kBlock, c.right);
        for (std::size_t f = 0; f < kBlock; ++f) {
            samples[2 * f] = left[f];
            samples[2 * f + 1] = right[f];
        }
        const SoundLevelMeter::Levels block = SoundLevelMeter::Measure(samples.data(), 2, kBlock);
        EXPECT_EQ(block.channels, 2);
        for (int ch = 0; ch < 2; ++ch) {
            const double amplitude = ch == 0 ? c.left : c.right;
            // 22 samples a cycle: the highest one is within 1% of the crest.
            EXPECT_NEAR(block.peak[ch], amplitude, amplitude * 0.011 + 1e-9);
            EXPECT_NEAR(block.rms[ch], amplitude / std::sqrt(2.0), amplitude * 0.005 + 1e-9);
        }
    }
}

// Through a real pad: a reader gets the loudest of the blocks it has not
// seen (a beep between two looks is not missed), and nothing new when
// nothing came.
TEST(SoundLevelMeter, AReaderGetsTheLoudestBlockSinceItLooked)
{
    const auto meter = MeasuredSound({SineBlock(1, kRate, kBlock, 0.01), SineBlock(1, kRate, kBlock, 0.5),
                                      SineBlock(1, kRate, kBlock, 0.0)},
                                     1, kRate);
    ASSERT_TRUE(meter);
    std::uint64_t cursor = 0;
    const SoundLevelMeter::Levels levels = meter->ReadSince(cursor);
    EXPECT_EQ(levels.blocks, 3u);
    EXPECT_EQ(levels.channels, 1);
    EXPECT_NEAR(Db(levels.peak[0]), -6.02, 0.1);
    EXPECT_NEAR(Db(levels.rms[0]), -9.03, 0.1);
    const SoundLevelMeter::Levels again = meter->ReadSince(cursor);
    EXPECT_EQ(again.blocks, 0u);
    EXPECT_EQ(again.peak[0], 0.0f);
    // A second reader has a cursor of its own.
    std::uint64_t other = 0;
    EXPECT_EQ(meter->ReadSince(other).blocks, 3u);
}

// Quiet is below -70 dBFS on every channel, counted in the sound's own time
// and begun anew by any block above it.
TEST(SoundLevelMeter, CountsHowLongTheSoundStaysBelowTheFloor)
{
    struct Case {
        const char* name;
        std::vector<double> amplitudes;  // of 40 ms blocks, in order
        double quietSeconds;
        std::uint64_t loudBlocks;
    };
    const double justBelow = std::pow(10.0, -71.0 / 20), justAbove = std::pow(10.0, -69.0 / 20);
    const Case cases[] = {
        {"digital silence", {0, 0, 0, 0, 0}, 0.2, 0},
        {"hiss below the floor", {justBelow, justBelow, justBelow}, 0.12, 0},
        {"a quiet room above it", {justAbove, justAbove, justAbove}, 0.0, 3},
        {"silence after sound", {0.5, 0, 0}, 0.08, 1},
        {"sound after silence", {0, 0, 0.5}, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> blocks;
        for (double a : c.amplitudes)
            blocks.push_back(SineBlock(2, kRate, kBlock, a));
        const auto meter = MeasuredSound(blocks, 2, kRate);
        ASSERT_TRUE(meter);
        const SoundLevelMeter::Quiet quiet = meter->QuietNow();
        EXPECT_NEAR(quiet.seconds, c.quietSeconds, 1e-9);
        EXPECT_EQ(quiet.loudBlocks, c.loudBlocks);
        EXPECT_NEAR(quiet.measured, 0.04 * double(c.amplitudes.size()), 1e-9);
        meter->Reset();
        EXPECT_EQ(meter->QuietNow().measured, 0.0);
    }
}
