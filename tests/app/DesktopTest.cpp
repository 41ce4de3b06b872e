// SPDX-License-Identifier: GPL-3.0-or-later
// What the program is like on a user's desktop: Qt's own dialogs in
// Japanese, recordings saved in the Videos folder by default, and a command
// line that explains itself.
#include "app/QtTranslation.h"
#include "forms/SaveDialog.h"
#include "tests/support/ModalWatcher.h"
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(Desktop, TheSaveDialogSpeaksJapaneseAndFirstOpensInTheVideosFolder)
{
    ASSERT_TRUE(InstallQtTranslation()) << "qtbase_ja.qm is missing (qt6-translations-l10n)";
    const QString videos = QDir::homePath() + QStringLiteral("/Videos");
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation), videos);
    QDir(videos).removeRecursively();

    ModalWatcher watcher;
    QStringList buttons, labels;
    QString folder;
    watcher.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        folder = dialog->directory().absolutePath();
        for (QPushButton* button : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
            buttons << button->text();
        for (QLabel* label : dialog->findChildren<QLabel*>())
            labels << label->text();
        dialog->reject();
    });
    TSaveDialog save(nullptr);
    save.Filter = QStringLiteral("wmv|*.wmv");
    EXPECT_FALSE(save.Execute());

    // The first dialog: the Videos folder, made for it.
    EXPECT_EQ(folder, videos);
    EXPECT_TRUE(QDir(videos).exists());
    // Qt's own words, in Japanese.
    EXPECT_TRUE(buttons.contains(QStringLiteral("保存(&S)")) || buttons.contains(QStringLiteral("保存")))
        << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("キャンセル"))) << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("File &name:"))) << labels.join(QLatin1Char('|')).toStdString();
}

TEST(Desktop, TheCommandLineExplainsItselfAndRefusesWhatItDoesNotKnow)
{
    const struct {
        QStringList arguments;
        int code;
        const char* out;  // a part of stdout
        const char* err;  // a part of stderr
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "使い方: kestrova [オプション]", ""},
        {{QStringLiteral("-h")}, 0, "--repair FILE", ""},
        {{QStringLiteral("--version")}, 0, "Kestrova " KX_VERSION, ""},
        {{QStringLiteral("--bogus")}, 2, "", "不明なオプションです: --bogus"},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-x")}, 2, "", "不明なオプションです: -x"},
        {{QStringLiteral("--repair")}, 1, "", "使い方: kestrova --repair FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.start(QStringLiteral(KX_PROGRAM), c.arguments);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.code);
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).contains(QString::fromUtf8(c.out)));
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError()).contains(QString::fromUtf8(c.err)));
    }
}
