// SPDX-License-Identifier: GPL-3.0-or-later
// SaveProfile: the length protocol (the NUL counts) and the text it gives.
#include "wmprofile/IWMProfileManager.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

namespace {

constexpr char16_t kSentinel = 0xBEEF;

class SaveProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
        ASSERT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &profile), S_OK);
    }
    std::shared_ptr<IWMProfileManager> manager;
    WMProfilePtr profile;
};

TEST_F(SaveProfile, LengthQueryCountsTheNul)
{
    uint32_t length = 0;
    ASSERT_EQ(manager->SaveProfile(profile, nullptr, &length), S_OK);
    EXPECT_EQ(length, uint32_t(profile->xml.size()) + 1);
}

TEST_F(SaveProfile, FillsABufferOfAtLeastTheLength)
{
    uint32_t needed = 0;
    ASSERT_EQ(manager->SaveProfile(profile, nullptr, &needed), S_OK);
    for (uint32_t extra : {0u, 1u, 50u}) {
        SCOPED_TRACE(extra);
        std::vector<char16_t> buffer(needed + extra + 1, kSentinel);
        uint32_t length = needed + extra;
        ASSERT_EQ(manager->SaveProfile(profile, buffer.data(), &length), S_OK);
        EXPECT_EQ(length, needed);
        EXPECT_EQ(buffer[needed - 1], u'\0');
        EXPECT_EQ(QString::fromUtf16(buffer.data(), needed - 1), profile->xml);
        EXPECT_EQ(buffer[needed], kSentinel) << "wrote past the text";
        EXPECT_EQ(buffer.back(), kSentinel);
    }
}

TEST_F(SaveProfile, TooSmallBufferIsRefusedUntouchedWithTheNeededLength)
{
    uint32_t needed = 0;
    ASSERT_EQ(manager->SaveProfile(profile, nullptr, &needed), S_OK);
    for (uint32_t given : {needed - 1, needed / 2, 1u, 0u}) {
        SCOPED_TRACE(given);
        std::vector<char16_t> buffer(needed + 1, kSentinel);
        uint32_t length = given;
        EXPECT_EQ(manager->SaveProfile(profile, buffer.data(), &length), WM_E_BUFFERTOOSMALL);
        EXPECT_EQ(length, needed);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kSentinel), long(buffer.size()));
    }
}

TEST_F(SaveProfile, SystemProfileTextIsIndentedAndReadsBackTheSame)
{
    const QString& text = profile->xml;
    EXPECT_TRUE(text.contains(QStringLiteral("\n    <streamconfig")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n                <bitmapinfoheader")));

    WMProfilePtr back;
    ASSERT_EQ(manager->LoadProfileByData(text, &back), S_OK);
    ASSERT_EQ(back->streams.size(), profile->streams.size());
    EXPECT_EQ(back->FirstVideo()->video.width, profile->FirstVideo()->video.width);
    EXPECT_EQ(back->FirstAudio()->audio.samplesPerSec, profile->FirstAudio()->audio.samplesPerSec);
}

TEST_F(SaveProfile, ProfileReadFromTextSavesThatTextExactly)
{
    const QString text = QStringLiteral("\t") + profile->xml + QStringLiteral("\r\n");
    WMProfilePtr read;
    ASSERT_EQ(manager->LoadProfileByData(text, &read), S_OK);
    uint32_t length = 0;
    ASSERT_EQ(manager->SaveProfile(read, nullptr, &length), S_OK);
    std::vector<char16_t> buffer(length);
    ASSERT_EQ(manager->SaveProfile(read, buffer.data(), &length), S_OK);
    EXPECT_EQ(QString::fromUtf16(buffer.data(), length - 1), text);
}

TEST_F(SaveProfile, BadArguments)
{
    uint32_t length = 7;
    EXPECT_EQ(manager->SaveProfile(profile, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(manager->SaveProfile(nullptr, nullptr, &length), E_POINTER);
    EXPECT_EQ(manager->SaveProfile(std::make_shared<WMProfileData>(), nullptr, &length),
              E_INVALIDARG);
    EXPECT_EQ(length, 7u);
}

}  // namespace
