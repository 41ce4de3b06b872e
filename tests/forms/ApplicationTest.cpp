// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/Exceptions.h"
#include "forms/Application.h"
#include "tests/support/ModalWatcher.h"
#include <QPushButton>
#include <stdexcept>
#include <gtest/gtest.h>

// 。 after Japanese, "." after anything else that sorts after the full stop.
TEST(DefaultErrorHandler, AddsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Interface はサポートされていません", "Interface はサポートされていません。"},
        {"リストのインデックスが範囲を超えています (0)", "リストのインデックスが範囲を超えています (0)"},
        {"Access is denied. ($80070005).", "Access is denied. ($80070005)."},
        {"アクセスが拒否されました ($80070005).", "アクセスが拒否されました ($80070005)."},
        {"デバイスと、メディアタイプを選択してください。", "デバイスと、メディアタイプを選択してください。"},
        {"続けますか？", "続けますか？"},
        {"カメラ「USB」", "カメラ「USB」。"},
        {"ends with a kanji 例", "ends with a kanji 例。"},
        {"ends with a letter", "ends with a letter."},
        {"ends with a dash-", "ends with a dash-"},     // '-' sorts before '.'
        {"ends with a slash/", "ends with a slash/."},  // '/' sorts after '.'
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DefaultErrorHandler, AnErrorEscapingAClickHandlerIsShownAndTheProgramGoesOn)
{
    ModalWatcher watcher;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, Handler([&] {
                         ++clicks;
                         throw EIntfCastError();
                     }));
    button.click();
    button.click();
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(watcher.Seen().size(), 2);
    const ModalRecord& box = watcher.Seen().first();
    EXPECT_EQ(box.title, QStringLiteral("Kestrova"));
    EXPECT_EQ(box.text, QStringLiteral("Interface はサポートされていません。"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
}

TEST(DefaultErrorHandler, AnErrorNotOfTheProgramIsShownInTheUsersWords)
{
    ModalWatcher watcher;
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, &button,
                     Handler([] { throw std::runtime_error("basic_string::_M_create"); }));
    button.click();
    // The library's English words go to the log only.
    EXPECT_EQ(watcher.BoxTexts(), QStringList{QStringLiteral("予期しないエラーが発生しました。")});
}
