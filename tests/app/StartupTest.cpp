// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"
#include "capture/RecordingJournal.h"
#include "forms/Application.h"
#include "forms/StyleManager.h"
#include "media/gst/GstPtr.h"
#include "tests/support/ModalWatcher.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The windows as start-up leaves them.
void ExpectStartedWindows()
{
    ASSERT_NE(F_Main, nullptr);
    ASSERT_NE(F_SelectVideo, nullptr);
    ASSERT_NE(F_SelectAudio, nullptr);
    EXPECT_TRUE(F_Main->isVisible());
    EXPECT_FALSE(F_SelectVideo->isVisible());
    EXPECT_FALSE(F_SelectAudio->isVisible());
    EXPECT_EQ(Application->Title(), QStringLiteral("Kestrova"));
    EXPECT_EQ(TStyleManager::ActiveStyleName(), QStringLiteral("Metropolis UI Blue"));
    EXPECT_TRUE(Application->MainFormOnTaskBar);
}

// Runs the program's start-up; once the main window shows (or, failing that,
// after half a minute) calls `shown` and ends the program, so that a failure
// shows at once. Returns the program's exit code.
int RunUntilShown(const std::function<void()>& shown)
{
    QTimer poll;
    QElapsedTimer waited;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!(F_Main && F_Main->isVisible()) && waited.elapsed() < 30000)
            return;
        poll.stop();
        shown();
        if (F_Main)
            F_Main->close();
        else
            QCoreApplication::exit(2);
    });
    waited.start();
    poll.start(10);
    return RunApplication();
}
}  // namespace

TEST(Startup, ShowsTheMainWindowWithHiddenDialogsAndEndsWithZero)
{
    bool checked = false;
    ModalWatcher watcher;
    EXPECT_EQ(RunUntilShown([&] {
                  ExpectStartedWindows();
                  checked = true;
              }),
              0);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(watcher.Seen().isEmpty());
    EXPECT_EQ(F_Main, nullptr);
}

// Notes of recordings left unfinished that name no regular file, or one
// reached through a symbolic link: each is dropped with one line, and
// start-up goes on to the window (a FIFO would hold an open for good).
TEST(Startup, NotesNamingNoRegularFileAreDroppedWithOneLineEach)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.wmv"));
    const QString folder = dir.filePath(QStringLiteral("folder.wmv"));
    const QString missing = dir.filePath(QStringLiteral("missing.wmv"));
    const QString target = dir.filePath(QStringLiteral("target.wmv"));
    const QString link = dir.filePath(QStringLiteral("link.wmv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.wmv")));
    const QByteArray text("not to be touched\n");
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly) && targetFile.write(text) == text.size());
    targetFile.close();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(RecordingJournal::Folder()));
    int pid = 999990;
    for (const QString& path : {fifo, folder, missing, link}) {
        QFile note(QDir(RecordingJournal::Folder()).filePath(QStringLiteral("recording-%1").arg(++pid)));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(QFile::encodeName(path));
    }

    QStringList lines;
    ModalWatcher watcher;
    EXPECT_EQ(RunUntilShown([&] {
                  ASSERT_TRUE(F_Main && F_Main->isVisible()) << "the window did not appear";
                  lines = F_Main->StatusLines();
              }),
              0);
    const QString line = QStringLiteral("前回の録画を修復できませんでした: %1 (%2)");
    const QString notRegular = QStringLiteral("通常のファイルではありません");
    QStringList expected = {line.arg(fifo, notRegular), line.arg(folder, notRegular),
                            line.arg(missing, QStringLiteral("ファイルがありません")),
                            line.arg(link, QStringLiteral("シンボリックリンクを経由するパスです"))};
    lines.sort();
    expected.sort();
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(QDir(RecordingJournal::Folder()).entryList(QDir::Files).isEmpty()) << "the notes are gone";
    QFile after(target);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), text);
}

TEST(Startup, WithoutAFrameGrabberTheProgramEndsWithTheSystemErrorBox)
{
    // Take the grabbing element out of the registry: the grabber cannot be made.
    GstRegistry* registry = gst_registry_get();
    gst::PluginFeature feature(gst_registry_lookup_feature(registry, "identity"), gst::Adopt);
    ASSERT_TRUE(feature);
    gst_registry_remove_feature(registry, feature.get());

    ModalWatcher watcher;
    const int code = RunApplication();
    gst_registry_add_feature(registry, GST_PLUGIN_FEATURE(gst_object_ref(feature.get())));

    EXPECT_EQ(code, 1);
    EXPECT_EQ(F_Main, nullptr);
    ASSERT_EQ(watcher.Seen().size(), 1);
    const ModalRecord& box = watcher.Seen()[0];
    EXPECT_EQ(box.title, QStringLiteral("アプリケーションエラー"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    const QStringList lines = box.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("EAssertionFailed がモジュール test_app の "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" で発生しました。")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("The SampleGrabber Filter is not available on this system. (SampleGrabber.cpp, ")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" 行)")));
}
