// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Guid.h"
#include <gtest/gtest.h>

TEST(Guid, RoundTripsTextInUpperCaseWithBraces)
{
    const auto g = Guid::FromString(QStringLiteral("{860bb310-5d01-11d0-bd3b-00a0c911ce86}"));
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->data1, 0x860BB310u);
    EXPECT_EQ(g->data4[7], 0x86);
    EXPECT_EQ(g->ToString(), QStringLiteral("{860BB310-5D01-11D0-BD3B-00A0C911CE86}"));
    EXPECT_EQ(Guid::FromString(QStringLiteral("860BB310-5D01-11D0-BD3B-00A0C911CE86")), g);
}

TEST(Guid, RefusesMalformedText)
{
    for (const char* bad : {"", "{}", "{860BB310-5D01-11D0-BD3B-00A0C911CE8}", "{860BB310_5D01-11D0-BD3B-00A0C911CE86}",
                            "{860BB31G-5D01-11D0-BD3B-00A0C911CE86}"})
        EXPECT_FALSE(Guid::FromString(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(Guid, FourCCSubtypeUsesTheStandardTail)
{
    EXPECT_EQ(GuidFromFourCC(MakeFourCC('Y', 'U', 'Y', '2')).ToString(),
              QStringLiteral("{32595559-0000-0010-8000-00AA00389B71}"));
}
