// SPDX-License-Identifier: GPL-3.0-or-later
// The video bitrate formula and the texts written into the profile.
#include "profile/ProfileSynthesis.h"

#include <gtest/gtest.h>

namespace {

struct BitrateCase {
    int quality;
    int32_t w, h;
    int32_t bitrate;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const BitrateCase& c)
{
    return os << "q" << c.quality << " " << c.w << "x" << c.h;
}

const BitrateCase kCases[] = {
    {6, 640, 480, 267264, "267264"},
    {1, 640, 480, 75264, "75264"},
    {20, 640, 480, 804864, "804864"},
    {6, 320, 240, 66816, "66816"},
    {20, 1280, 720, 2414592, "2414592"},
    {6, 176, 144, 22049, "22049"},            // 22049.28: truncated, not rounded
    {6, 640, -480, -267264, "-267264"},       // top-down format
    {6, -640, 480, -267264, "-267264"},
    {1, 640, -480, -75264, "-75264"},
    {6, 0, 480, 0, "0"},
    {5, 640, 480, 228864, "228864"},          // (5-6)/8 is a real division: 0.745
    {7, 640, 480, 305664, "305664"},
    {6, 1, 1, 0, "0"},
    {1, 2, 2, 0, "0"},                        // 0.98 truncates to 0
    {20, 1, 1, 2, "2"},
    // 65536 * 65536 wraps to 0 as a 32-bit product.
    {20, 65536, 65536, 0, "0"},
    // 46341^2 = 2147488281 wraps to -2147479015; 0.87f times that.
    {6, 46341, 46341, -1868306753, "-1868306753"},
    // 2.62 * 2147483647 = 5626407165 exceeds 32 bits: only the low 32 bits stay.
    {20, 2147483647, 1, 1331439869, "1331439869"},
};

class Bitrate : public ::testing::TestWithParam<BitrateCase> {};

TEST_P(Bitrate, MatchesTheFormula)
{
    const BitrateCase& c = GetParam();
    EXPECT_EQ(VideoBitrate(c.quality, c.w, c.h), c.bitrate);
    const ProfileEditTexts t = MakeProfileEditTexts(c.quality, c.w, c.h);
    EXPECT_EQ(t.videoBitrate, QString::fromLatin1(c.text));
    EXPECT_EQ(t.width, QString::number(c.w));
    EXPECT_EQ(t.height, QString::number(c.h));
}

INSTANTIATE_TEST_SUITE_P(Cases, Bitrate, ::testing::ValuesIn(kCases));

TEST(EditTexts, DecimalWithoutPaddingAndWithMinus)
{
    const ProfileEditTexts t = MakeProfileEditTexts(6, -8, 2147483647);
    EXPECT_EQ(t.width, QStringLiteral("-8"));
    EXPECT_EQ(t.height, QStringLiteral("2147483647"));
    const ProfileEditTexts z = MakeProfileEditTexts(6, 0, -2147483647 - 1);
    EXPECT_EQ(z.width, QStringLiteral("0"));
    EXPECT_EQ(z.height, QStringLiteral("-2147483648"));
}

TEST(Bitrate, GrowsWithEverySliderStep)
{
    int32_t previous = 0;
    for (int q = 1; q <= 20; ++q) {
        const int32_t b = VideoBitrate(q, 640, 480);
        // Each step adds an eighth of a bit per pixel: 38400 bit/s at 640x480.
        if (q > 1) {
            EXPECT_EQ(b - previous, 38400) << "q" << q;
        }
        previous = b;
    }
}

}  // namespace
