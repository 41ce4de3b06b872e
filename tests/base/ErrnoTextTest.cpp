// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/ErrnoText.h"
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>

TEST(ErrnoText, EveryCommonSystemErrorHasAJapanesePhrase)
{
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    // The errors a recorder meets most: devices busy, gone or refused; files
    // that cannot be made or written.
    for (int errnum : {EBUSY, ENODEV, ENOENT, EACCES, EPERM, EIO, ENOSPC, EROFS, EISDIR, ENOTDIR, EEXIST, EDQUOT})
        EXPECT_NE(std::find(ErrnoTextNumbers().begin(), ErrnoTextNumbers().end(), errnum), ErrnoTextNumbers().end())
            << errnum;
    for (int errnum : ErrnoTextNumbers()) {
        const QString phrase = ErrnoText(errnum);
        EXPECT_FALSE(phrase.isEmpty()) << errnum;
        EXPECT_FALSE(phrase.contains(latin)) << errnum << ": " << phrase.toStdString();
    }
    EXPECT_EQ(ErrnoText(EBUSY), QStringLiteral("デバイスまたはリソースが使用中です"));
    EXPECT_EQ(ErrnoText(ENODEV), QStringLiteral("デバイスが見つかりません"));
    // A number without a phrase keeps its number, in Japanese words.
    EXPECT_EQ(ErrnoText(EXFULL), QStringLiteral("システムのエラーです (エラー番号 %1)").arg(EXFULL));
}

TEST(ErrnoText, TheSystemsOwnWordsAndThePhraseAreRecognised)
{
    const struct {
        const char* text;
        int errnum;
    } cases[] = {
        {"Device or resource busy", EBUSY},
        {"No such device", ENODEV},
        {" No such file or directory\n", ENOENT},
        {"デバイスが見つかりません", ENODEV},
        {"Could not open device: Device or resource busy", 0},  // a sentence of an element's own
        {"Internal data stream error.", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrnoOfText(QString::fromUtf8(c.text)), c.errnum) << c.text;
}
