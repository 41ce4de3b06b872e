// SPDX-License-Identifier: GPL-3.0-or-later
// The camera's real rate, from its frames' times over the last 2 s.
#include "media/writer/FrameRateMeter.h"

#include <gtest/gtest.h>
#include <optional>

// Feeds made-up frame times to a fresh meter per case and compares its rate, or the lack of one,
// with the expected value; a second test checks what a backward jump and a reset each clear.
TEST(FrameRateMeter, TakesTheRateOfTheFramesOfTheLastTwoSeconds)
{
    struct Segment {
        double fps;
        double seconds;
    };
    struct Case {
        const char* name;
        std::vector<Segment> frames;
        std::optional<double> rate;
    };
    const Case cases[] = {
        {"30 fps", {{30, 3}}, 30.0},
        {"15 fps", {{15, 3}}, 15.0},
        {"30 then 15: the last two seconds", {{30, 5}, {15, 2.5}}, 15.0},
        {"too short to tell", {{30, 0.9}}, std::nullopt},
        {"one frame", {{30, 0.03}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateMeter meter;
        // Runs on across segments, so times never go back within a case: 38 frames at 15 fps span
        // 37/15 = 2.47 s, which pushes all the 30 fps frames out of the window.
        double at = 0;
        for (const Segment& s : c.frames)
            for (int i = 0; i < int(s.fps * s.seconds + 0.5); ++i, at += 1 / s.fps)
                meter.Add(GstClockTime(at * GST_SECOND));
        const std::optional<double> rate = meter.FramesPerSecond();
        // A mismatch ends the test here, so *c.rate is read only when it is set.
        ASSERT_EQ(rate.has_value(), c.rate.has_value());
        if (rate) {
            EXPECT_NEAR(*rate, *c.rate, 0.5);
        }
    }
}

// Times that go back (a camera that started anew) start the measure anew;
// a new run forgets the frames.
TEST(FrameRateMeter, StartsAgainWhenTimesGoBackOrTheRunIsNew)
{
    FrameRateMeter meter;
    for (int i = 0; i < 90; ++i)
        meter.Add(GstClockTime(i) * GST_SECOND / 30);
    // Restarts at 0 after 2.97 s; these 20 frames span 1.27 s, enough for a rate.
    for (int i = 0; i < 20; ++i)
        meter.Add(GstClockTime(i) * GST_SECOND / 15);
    const std::optional<double> rate = meter.FramesPerSecond();
    ASSERT_TRUE(rate);
    EXPECT_NEAR(*rate, 15.0, 0.5);
    // The count outlives the jump back: 90 + 20.
    EXPECT_EQ(meter.Frames(), 110u);
    meter.Reset();
    EXPECT_EQ(meter.Frames(), 0u);
    EXPECT_FALSE(meter.FramesPerSecond());
}
