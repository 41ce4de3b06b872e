// SPDX-License-Identifier: GPL-3.0-or-later
// Which frames the WMV2 encoder codes and which repeat the picture before:
// key frames by time, an even picture interval on a grid in time, gaps, the
// pairs the decoder's rounding needs, and the budget that spaces pictures
// out when they cost more than their share.
#include "media/writer/Wmv2PicturePlan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kPeriod = 1000000000 / 30 + 1;  // as GStreamer rounds 30 fps up

// One letter a frame: K key, C coded, R repeated.
char Letter(Wmv2PicturePlan::Picture p)
{
    return p == Wmv2PicturePlan::Picture::Key ? 'K' : p == Wmv2PicturePlan::Picture::Coded ? 'C' : 'R';
}

struct PlanCase {
    const char* name;
    unsigned interval;
    std::uint64_t keySpacing;
    std::vector<int> lost;  // frame numbers that never come
    std::vector<int> gaps;  // frames flagged as gaps
    int frames;
    std::string expected;   // one letter for each frame that comes
};

TEST(Wmv2PicturePlan, CodesKeyFramesByTimeAndNewPicturesOnAnEvenGrid)
{
    const PlanCase cases[] = {
        {"every frame, a key frame a third of a second", 1, 10 * kPeriod, {}, {}, 21, "KCCCCCCCCCKCCCCCCCCCK"},
        {"every fifth frame", 5, 30 * kPeriod, {}, {}, 16, "KRRRRCRRRRCRRRRC"},
        {"a key frame restarts the grid", 5, 7 * kPeriod, {}, {}, 15, "KRRRRCRKRRRRCRK"},
        // Frames 6 and 7 never come: the grid keeps to time, the pairs hold.
        {"lost frames", 5, 60 * kPeriod, {6, 7}, {}, 16, "KRRRRCRRCRRRRC"},
        // A gap is a repeated picture; one more keeps the pair.
        {"a gap", 1, 60 * kPeriod, {}, {3}, 8, "KCCRRCCC"},
        {"a gap where a picture is due", 3, 60 * kPeriod, {}, {3}, 10, "KRRRRCRRCR"},
        {"no time between key frames", 3, 0, {}, {}, 7, "KRRCRRC"},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        Wmv2PicturePlan plan;
        plan.Reset({kPeriod, c.keySpacing, c.interval, true, 0});
        std::string got;
        for (int n = 0; n < c.frames; ++n) {
            if (std::set<int>(c.lost.begin(), c.lost.end()).count(n))
                continue;
            const bool gap = std::set<int>(c.gaps.begin(), c.gaps.end()).count(n) > 0;
            got += Letter(plan.Next(std::uint64_t(n) * kPeriod, false, gap));
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Wmv2PicturePlan, AForcedKeyFrameAndAStreamThatCannotRepeat)
{
    Wmv2PicturePlan plan;
    plan.Reset({kPeriod, 0, 5, true, 0});
    std::string got;
    for (int n = 0; n < 8; ++n)
        got += Letter(plan.Next(std::uint64_t(n) * kPeriod, n == 2, false));
    EXPECT_EQ(got, "KRKRRRRC");

    // Without a repeated picture every frame is coded, gaps too.
    plan.Reset({kPeriod, 0, 5, false, 0});
    got.clear();
    for (int n = 0; n < 5; ++n)
        got += Letter(plan.Next(std::uint64_t(n) * kPeriod, false, n == 3));
    EXPECT_EQ(got, "KCCCC");
}

// Pictures that cost four times their share at an interval of 5 (at the
// coarsest quantiser, with a fast pan the short motion vectors cannot
// follow): the interval grows until they fit, pictures stay evenly spaced, and the stream keeps to its
// bitrate; once they are cheap again the interval comes back to 5.
TEST(Wmv2PicturePlan, SpacesPicturesOutWhileTheyCostMoreThanTheBitrate)
{
    constexpr double kBitrate = 75000;
    constexpr std::uint64_t kRepeatBytes = 11;
    Wmv2PicturePlan plan;
    plan.Reset({kPeriod, 0, 5, true, kBitrate});
    const double share = kBitrate * 5 / 30;  // bits a picture may cost at the interval
    double spent = 0;
    std::vector<int> coded;
    auto run = [&](int from, int to, double pictureBits) {
        for (int n = from; n < to; ++n) {
            const Wmv2PicturePlan::Picture p = plan.Next(std::uint64_t(n) * kPeriod, false, false);
            const std::uint64_t bytes =
                p == Wmv2PicturePlan::Picture::Repeat ? kRepeatBytes : std::uint64_t(pictureBits / 8);
            plan.Spent(bytes, p, true);
            if (n >= 300 && n < 900)
                spent += 8.0 * double(bytes);
            if (p == Wmv2PicturePlan::Picture::Coded)
                coded.push_back(n);
        }
    };
    run(0, 900, 4 * share);
    // Settled: every interval odd and the same, the bitrate kept.
    ASSERT_GT(coded.size(), 10u);
    std::set<int> steps;
    for (size_t i = coded.size() - 8; i < coded.size(); ++i)
        steps.insert(coded[i] - coded[i - 1]);
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(*steps.begin() % 2, 1);
    EXPECT_GT(plan.Interval(), 15u);
    EXPECT_NEAR(spent / 20.0 / kBitrate, 1.0, 0.1);

    run(900, 1500, share / 2);
    EXPECT_EQ(plan.Interval(), 5u);
    EXPECT_EQ(coded.back() - coded[coded.size() - 2], 5);
}

}  // namespace
