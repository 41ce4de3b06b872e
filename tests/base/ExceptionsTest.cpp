// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Exceptions.h"
#include <gtest/gtest.h>

TEST(Exceptions, TextsAndClassNames)
{
    EXPECT_EQ(EListError::IndexOutOfBounds(3).Message(), QStringLiteral("リストのインデックスが範囲を超えています (3)"));
    EXPECT_STREQ(EListError::IndexOutOfBounds(0).ClassName(), "EListError");
    EXPECT_EQ(EIntfCastError().Message(), QStringLiteral("Interface はサポートされていません"));
    EXPECT_EQ(EAssertionFailed(QStringLiteral("x"), "a.cpp", 7).Message(), QStringLiteral("x (a.cpp, 7 行)"));
    EXPECT_STREQ(EIntfCastError().what(), "Interface はサポートされていません");
}
