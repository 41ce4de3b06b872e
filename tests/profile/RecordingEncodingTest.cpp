// SPDX-License-Identifier: GPL-3.0-or-later
// The encoding of a recording from the quality slider and the frame size:
// the profile edit inside, the plain numbers out, and the unedited system
// profile when the edited one is refused.
#include "profile/RecordingEncoding.h"
#include "profile/VideoBitrate.h"

#include <gtest/gtest.h>

namespace {

// What every encoding made from the 56 kbps video profile shares.
void ExpectProfileConstants(const AsfEncoding& e)
{
    EXPECT_EQ(e.frameRateNum, 30);
    EXPECT_EQ(e.frameRateDen, 1);
    EXPECT_EQ(e.keyFrameSpacingMs, 8000);
    EXPECT_EQ(e.videoBufferWindowMs, 5000);
    EXPECT_EQ(e.audioBufferWindowMs, 5000);
    EXPECT_EQ(e.sampleRate, 22050);
    EXPECT_EQ(e.channels, 1);
}

TEST(RecordingEncoding, FollowsTheSliderAndTheFrameSize)
{
    struct Row {
        int quality, w, h;
        int width, height, videoBitrate, audioBitrate;
    };
    const Row rows[] = {
        {6, 640, 480, 640, 480, 267264, 10168},
        {1, 640, 480, 640, 480, 75264, 10168},
        {20, 640, 480, 640, 480, 804864, 10168},
        {6, 320, 240, 320, 240, 66816, 10168},
        {20, 1280, 720, 1280, 720, 2414592, 10168},
        {6, 176, 144, 176, 144, 22049, 10168},  // 22049.28 truncated
        {1, 176, 144, 176, 144, VideoBitrate(1, 176, 144), 10168},
        {20, 176, 144, 176, 144, VideoBitrate(20, 176, 144), 10168},
        {1, 1280, 720, 1280, 720, 225792, 10168},
        {6, 1280, 720, 1280, 720, VideoBitrate(6, 1280, 720), 10168},
        {1, 1920, 1080, 1920, 1080, 508032, 10168},
        {6, 1920, 1080, 1920, 1080, VideoBitrate(6, 1920, 1080), 10168},
        {20, 1920, 1080, 1920, 1080, VideoBitrate(20, 1920, 1080), 10168},
        // Refused by the profile manager (the encoder takes no odd width,
        // and a top-down height makes the bitrate negative): the unedited
        // system profile, 176x144 at 43 kbit/s with 20 kbit/s sound.
        {6, 641, 480, 176, 144, 43000, 20000},
        {20, 641, 480, 176, 144, 43000, 20000},
        {6, 640, -480, 176, 144, 43000, 20000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "q" << r.quality << " " << r.w << "x" << r.h);
        const AsfEncoding e = RecordingEncoding(r.quality, r.w, r.h);
        EXPECT_EQ(e.width, r.width);
        EXPECT_EQ(e.height, r.height);
        EXPECT_EQ(e.videoBitrate, r.videoBitrate);
        EXPECT_EQ(e.audioBitrate, r.audioBitrate);
        ExpectProfileConstants(e);
    }
}

TEST(RecordingEncoding, TheFallbackIsTheUneditedSystemProfile)
{
    const AsfEncoding fallback = RecordingEncoding(6, 640, -480);
    const AsfEncoding system = SystemProfileEncoding(wmp_V80_56Video);
    EXPECT_EQ(fallback.width, system.width);
    EXPECT_EQ(fallback.height, system.height);
    EXPECT_EQ(fallback.videoBitrate, system.videoBitrate);
    EXPECT_EQ(fallback.audioBitrate, system.audioBitrate);
}

TEST(SystemProfileEncoding, GivesEachSystemProfileAsItStands)
{
    struct Row {
        TWMPredefinedProfile profile;
        int width, height, videoBitrate;
    };
    for (const Row& r : {Row{wmp_V80_56Video, 176, 144, 43000}, Row{wmp_V80_255VideoPDA, 208, 160, 235000}}) {
        SCOPED_TRACE(r.profile);
        const AsfEncoding e = SystemProfileEncoding(r.profile);
        EXPECT_EQ(e.width, r.width);
        EXPECT_EQ(e.height, r.height);
        EXPECT_EQ(e.videoBitrate, r.videoBitrate);
        EXPECT_EQ(e.audioBitrate, 20000);
        ExpectProfileConstants(e);
    }
}

// A profile's frame duration: a whole rate where it is that rate rounded,
// the exact fraction otherwise; no duration keeps the default limit.
TEST(EncodingFromProfile, ReadsTheFrameRateFromTheProfilesDuration)
{
    struct Row {
        int64_t duration;
        int num, den;
    };
    const Row rows[] = {
        {333333, 30, 1}, {666667, 15, 1}, {400000, 25, 1}, {1000000, 10, 1},
        {333667, 10000000, 333667}, {1333333, 10000000, 1333333}, {1250000, 8, 1}, {0, 30, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.duration);
        WMStreamConfig video;
        video.isVideo = true;
        video.video.width = 320;
        video.video.height = 240;
        video.video.avgTimePerFrame = r.duration;
        WMProfileData profile;
        profile.streams.push_back(video);
        const AsfEncoding e = EncodingFromProfile(profile);
        EXPECT_EQ(e.frameRateNum, r.num);
        EXPECT_EQ(e.frameRateDen, r.den);
        EXPECT_EQ(e.width, 320);
    }
}

}  // namespace
