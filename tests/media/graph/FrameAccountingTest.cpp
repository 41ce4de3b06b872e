// SPDX-License-Identifier: GPL-3.0-or-later
// How frames lost on the way to the file and held back from the preview are
// told from what passes.
#include "media/graph/DeviceFrameGaps.h"
#include "media/graph/PreviewGate.h"
#include <gtest/gtest.h>

TEST(DeviceFrameGaps, AGapInTheDevicesNumbersIsTheFramesItSkipped)
{
    const struct {
        std::int64_t last;
        std::uint64_t number;
        std::uint64_t skipped;
    } cases[] = {
        {-1, 0, 0},    // the first frame
        {-1, 500, 0},  // the first frame, counted from wherever the device starts
        {41, 42, 0},   // the next one
        {41, 45, 3},
        {41, 41, 0},   // the same number again
        {41, 3, 0},    // the device counts anew (restarted)
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceFrameGaps::Gap(c.last, c.number), c.skipped) << c.last << " then " << c.number;
}

TEST(PreviewGate, ThePreviewSlowsDownAsTheCaptureBufferFills)
{
    EXPECT_EQ(PreviewGate::Interval(0.0), 0u);
    EXPECT_EQ(PreviewGate::Interval(0.01), 0u);
    GstClockTime last = 0;
    for (double fill : {0.1, 0.3, 0.5, 0.9, 1.0}) {
        const GstClockTime interval = PreviewGate::Interval(fill);
        EXPECT_GE(interval, last) << fill;
        EXPECT_GT(interval, 0u) << fill;
        EXPECT_LE(interval, GST_SECOND) << fill << ": the picture still moves";
        last = interval;
    }
}
