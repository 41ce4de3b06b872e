// SPDX-License-Identifier: GPL-3.0-or-later
// Getting the template text out of the profile manager.
#include "profile/ProfileText.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(TrimControls, DropsWhitespaceAndControlCharactersAtBothEnds)
{
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("<a/>"), QStringLiteral("<a/>")},
        {QStringLiteral(" \t\r\n<a/>\r\n") + QChar(0), QStringLiteral("<a/>")},
        {QString(QChar(0)) + QStringLiteral("\x01<a> x </a>\x1f "), QStringLiteral("<a> x </a>")},
        {QStringLiteral("<a>\n</a>"), QStringLiteral("<a>\n</a>")},  // inside stays
        {QStringLiteral(" \r\n\t "), QString()},
        {QString(), QString()},
        {QStringLiteral("!x!"), QStringLiteral("!x!")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimControls(c.in), c.out) << c.in.toStdString();
}

// A manager that hands out a fixed text and records how it was asked.
class RecordingManager : public IWMProfileManager {
public:
    QString text = QStringLiteral("\r\n  <profile/>\r\n\t");
    bool failFill = false;
    std::vector<std::pair<bool, uint32_t>> calls;  // (had buffer, *length given)

    HRESULT LoadProfileByID(const Guid&, WMProfilePtr*) override { return E_FAIL; }
    HRESULT LoadProfileByData(const QString&, WMProfilePtr*) override { return E_FAIL; }
    HRESULT SaveProfile(const WMProfilePtr&, char16_t* buffer, uint32_t* length) override
    {
        calls.emplace_back(buffer != nullptr, *length);
        const uint32_t needed = uint32_t(text.size()) + 1;
        if (!buffer) {
            *length = needed;
            return S_OK;
        }
        if (failFill || *length < needed)
            return WM_E_BUFFERTOOSMALL;
        for (int i = 0; i < text.size(); ++i)
            buffer[i] = text[i].unicode();
        buffer[text.size()] = 0;
        return S_OK;
    }
};

TEST(SavedProfileText, AsksForTheLengthThenFillsExactlyThatAndTrims)
{
    RecordingManager m;
    EXPECT_EQ(SavedProfileText(m, nullptr), QStringLiteral("<profile/>"));
    ASSERT_EQ(m.calls.size(), 2u);
    EXPECT_FALSE(m.calls[0].first);
    EXPECT_TRUE(m.calls[1].first);
    EXPECT_EQ(m.calls[1].second, uint32_t(m.text.size()) + 1);
}

TEST(SavedProfileText, FailureGivesEmptyText)
{
    RecordingManager m;
    m.failFill = true;
    EXPECT_EQ(SavedProfileText(m, nullptr), QString());

    std::shared_ptr<IWMProfileManager> real;
    ASSERT_EQ(WMCreateProfileManager(&real), S_OK);
    EXPECT_EQ(SavedProfileText(*real, nullptr), QString());
}

TEST(SavedProfileText, SystemProfileTextTrimmed)
{
    std::shared_ptr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    WMProfilePtr p;
    ASSERT_EQ(manager->LoadProfileByID(WMProfile_V80_56Video, &p), S_OK);
    const QString text = SavedProfileText(*manager, p);
    EXPECT_EQ(text, p->xml.trimmed());
    EXPECT_TRUE(text.startsWith(QStringLiteral("<profile ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("</profile>")));
}

}  // namespace
