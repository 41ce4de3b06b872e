// SPDX-License-Identifier: GPL-3.0-or-later
// The file under a running take, through the main window as a user records:
// deleted, its folder removed, renamed in its folder, its file system turned
// read-only. Nothing recorded is lost, the status log says what happened and
// where the take is, and the summary tells what the file really holds.
#include "capture/RecordingJournal.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PrivateMount.h"
#include "tests/support/RecordingCheck.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <iostream>

namespace {

// The user's Videos folder for one test: a folder of its own, named in the
// user's folder settings as xdg-user-dir reads them.
class VideosFolder {
public:
    explicit VideosFolder(const QString& folder)
        : settings_(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("user-dirs.dirs")))
    {
        QDir().mkpath(QFileInfo(settings_).absolutePath());
        QFile file(settings_);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(folder).toUtf8());
    }
    ~VideosFolder() { QFile::remove(settings_); }

private:
    QString settings_;
};

// The path this program's note of its recording names.
QString JournalNote()
{
    QFile note(QDir(RecordingJournal::Folder())
                   .filePath(QStringLiteral("recording-%1").arg(QCoreApplication::applicationPid())));
    return note.open(QIODevice::ReadOnly) ? QFile::decodeName(note.readAll()) : QString();
}

// The camera's seconds (its frame stamps at 30 fps) that the preview showed.
double CameraSeconds(const TF_Main& w)
{
    return PreviewStamp(w) / 30.0;
}

// Waits (bounded) for a status line that starts with `start`; the line, or empty.
QString WaitForLine(const TF_Main& w, const QString& start)
{
    QString found;
    const bool said = QTest::qWaitFor(
        [&] {
            for (const QString& line : w.StatusLines())
                if (line.startsWith(start))
                    found = line;
            return !found.isEmpty();
        },
        20000);
    return said ? found : QString();
}

// The file holds the whole take and plays to its end in both readers, and
// the summary's figures are the file's.
void ExpectTheWholeTake(const QString& file, const RecordingSummary& summary, double atLeast)
{
    EXPECT_EQ(FfmpegDecodeErrors(file).toStdString(), "");
    const ReadBack read = ReadBackDurations(file);
    EXPECT_TRUE(read.Whole()) << "ffmpeg " << read.ffmpeg.value_or(-1) << " s, GStreamer "
                              << read.gstreamer.value_or(-1) << " s, packets to " << read.packetsEnd << " s";
    EXPECT_GE(read.packetsEnd, atLeast);
    EXPECT_NEAR(summary.seconds, read.packetsEnd, 0.2);
    // The camera's frames from the first, in order: none lost to the move.
    const StampRun stamps = ReadStampRun(file);
    EXPECT_TRUE(stamps.read);
    EXPECT_EQ(stamps.frames, summary.frames);
    EXPECT_EQ(stamps.unreadable + stamps.backwards, 0);
    EXPECT_EQ(stamps.dropped, summary.lost);
    EXPECT_GT(GstreamerDecodedFrames(file), stamps.frames - 5);
    std::cout << "[ measured ] " << file.toStdString() << ": ffmpeg " << read.ffmpeg.value_or(-1) << " s, GStreamer "
              << read.gstreamer.value_or(-1) << " s, " << stamps.frames << " frames; summary " << summary.seconds
              << " s, " << summary.frames << " frames\n";
}

}  // namespace

// The file is taken away 3 s into a 10 s take. Within 2 s of the camera's
// time the status log says what happened and where the take goes on; the
// take, from its start, is in that file at the end, which both readers play
// through, and the summary names it when it is not the file chosen.
TEST(FileTakenAway, TheTakeGoesOnWhereTheStatusLineSays)
{
    QTemporaryDir root;
    const QString videos = root.filePath(QStringLiteral("Videos"));
    const VideosFolder settings(videos);
    const QString folder = root.filePath(QStringLiteral("takes"));
    const QString path = QDir(folder).filePath(QStringLiteral("take.wmv"));
    const QString renamed = QDir(folder).filePath(QStringLiteral("renamed.wmv"));
    const QString inVideos = QDir(videos).filePath(QStringLiteral("take.wmv"));

    const struct {
        const char* what;
        std::function<bool()> takeAway;
        QString said;      // the status line
        QString takeIn;    // where the take is at the end
        bool elsewhere;    // the summary names it
    } cases[] = {
        {"deleted", [&] { return QFile::remove(path); },
         QStringLiteral("録画中のファイルが削除されました: %1 (録画は始めから %1 に保存します)").arg(path), path, false},
        {"its folder removed", [&] { return QDir(folder).removeRecursively(); },
         QStringLiteral("録画中のファイルのフォルダーが削除されました: %1 (録画は始めから %2 に保存します)").arg(path, inVideos),
         inVideos, true},
        {"renamed in its folder", [&] { return QFile::rename(path, renamed); },
         QStringLiteral("録画中のファイルの名前が変更されました: %1 (録画はこのファイルに続けます)").arg(renamed), renamed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            ModalWatcher watcher;  // declared first: it also answers the windows' teardown
            ProgramWindows windows;
            TF_Main& w = *windows.main;
            ASSERT_NO_FATAL_FAILURE(StartRecording(watcher, w, path));
            ASSERT_TRUE(QTest::qWaitFor([&] { return CameraSeconds(w) >= 3.0; }, 30000));
            const double takenAt = CameraSeconds(w);
            ASSERT_TRUE(c.takeAway());
            const QString said = WaitForLine(w, c.said.left(c.said.indexOf(QLatin1Char(':'))));
            const double saidAfter = CameraSeconds(w) - takenAt;
            EXPECT_EQ(said, c.said) << w.StatusLines().join(QLatin1Char('|')).toStdString();
            EXPECT_LT(saidAfter, 2.0) << "said " << saidAfter << " s of the camera's time after";
            // The note for a repair after a crash names the file that holds the take.
            EXPECT_EQ(JournalNote(), QFileInfo(c.takeIn).canonicalFilePath());
            ASSERT_TRUE(QTest::qWaitFor([&] { return CameraSeconds(w) >= 10.0; }, 30000));
            ASSERT_TRUE(ClickStopAndWait(w));

            const auto summary = LastRecordingSummary(w);
            ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(summary->file, c.elsewhere ? c.takeIn : QString());
            EXPECT_EQ(StatusWithoutSummary(w),
                      (QStringList{QStringLiteral("録画開始"), c.said, QStringLiteral("停止処理中"), QStringLiteral("録画停止")}));
            ExpectTheWholeTake(c.takeIn, *summary, 9.0);
        }
        EXPECT_EQ(QFileInfo::exists(path), c.takeIn == path);
        QDir(folder).removeRecursively();
        QDir(videos).removeRecursively();
    }
}

// The file system under the take turns read-only (an ext4 image mounted
// errors=remount-ro, its error triggered, as a failing disk's is): the status
// line says why in the user's words, the take ends there, and the summary's
// seconds and frames are those the file plays.
TEST(FileTakenAway, AFileSystemTurnedReadOnlySaysWhyAndTheSummaryIsTheFiles)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    PrivateMount disk(PrivateMount::Kind::Ext4, folder, 64 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own can be mounted here: " << disk.Error().toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("take.wmv"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    ASSERT_NO_FATAL_FAILURE(StartRecording(watcher, w, path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return CameraSeconds(w) >= 3.0; }, 30000));
    ASSERT_TRUE(disk.FailToReadOnly()) << disk.Error().toStdString();
    const QString said = QStringLiteral("ファイルのエラー: 読み取り専用のファイルシステムです ($8007001D)");
    EXPECT_EQ(WaitForLine(w, QStringLiteral("ファイルのエラー")), said);
    // The recording ends by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 60000)) << "the recording did not stop by itself";
    EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"), said, QStringLiteral("停止処理中"),
                                                    QStringLiteral("録画停止")}));
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(summary->seconds, 2.5);

    // What the file plays: its packets to the end, without a duration (it
    // could not be finished on a read-only disk).
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    const PacketTotals audio = StreamPacketTotals(path, QStringLiteral("audio"));
    const double plays = std::max(video.end, audio.end);
    EXPECT_NEAR(summary->seconds, plays, 0.2);
    const StampRun stamps = ReadStampRun(path);
    EXPECT_TRUE(stamps.read);
    EXPECT_EQ(stamps.frames, summary->frames);
    const int gstreamerFrames = GstreamerDecodedFrames(path);
    EXPECT_GT(gstreamerFrames, stamps.frames - 5);
    std::cout << "[ measured ] read-only: the file plays " << plays << " s (video " << video.end << ", audio "
              << audio.end << "), " << stamps.frames << " frames in ffmpeg, " << gstreamerFrames
              << " in GStreamer; summary " << summary->seconds << " s, " << summary->frames << " frames\n";
}
