// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/Application.h"
#include "forms/StyleManager.h"
#include "tests/support/ModalWatcher.h"
#include <gtest/gtest.h>

TEST(StyleManager, FindsTheBuiltInStyleWhateverTheCase)
{
    for (const char* name : {"Metropolis UI Blue", "metropolis ui blue", "METROPOLIS UI BLUE"}) {
        qApp->setStyleSheet(QString());
        ModalWatcher watcher;
        EXPECT_TRUE(TStyleManager::TrySetStyle(QString::fromLatin1(name))) << name;
        EXPECT_TRUE(watcher.Seen().isEmpty());
        EXPECT_TRUE(qApp->styleSheet().contains(QLatin1String("QPushButton"))) << name;
        EXPECT_EQ(TStyleManager::ActiveStyleName(), QStringLiteral("Metropolis UI Blue"));
    }
}

TEST(StyleManager, AMissingStyleIsReportedAndTheLookStays)
{
    ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue")));
    const QString before = qApp->styleSheet();
    ModalWatcher watcher;
    EXPECT_FALSE(TStyleManager::TrySetStyle(QStringLiteral("Carbon Night")));
    ASSERT_EQ(watcher.Seen().size(), 1);
    EXPECT_EQ(watcher.Seen()[0].text, QStringLiteral("スタイル 'Carbon Night' が見つかりません"));
    EXPECT_EQ(watcher.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(qApp->styleSheet(), before);
}
