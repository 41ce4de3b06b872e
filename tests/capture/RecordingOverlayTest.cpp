// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview shows while it records, through the main window as a
// user records with the synthetic devices: the level of the sound against
// the level read back from the file, a muted microphone said in the status
// log and its sound coming back, a camera that runs at half its format's
// rate, and the time left on a small disk against its free space and the
// file's growth.
#include "capture/SessionProbe.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/render/VideoWindow.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/writer/DiskGuard.h"
#include "tests/capture/OverlayChecks.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PrivateMount.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/SoundLevels.h"
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/statvfs.h>

namespace {

class OverlayRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Painted as on a screen: the meter takes in the sound when the
        // preview paints.
        w.show();
    }

    void Record(const QString& camera, const QString& microphone, const QString& path)
    {
        AnswerStart(watcher, {camera, 0, microphone, 0, path});
        w.B_Start->click();
        ASSERT_TRUE(w.B_Stop->isEnabled()) << watcher.BoxTexts().join(QLatin1Char('|')).toStdString();
        ASSERT_NE(Overlay(w), nullptr);
    }

    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    QTemporaryDir dir;
};

// The synthetic microphone's muting, in the element the session opened.
void Mute(TF_Main& w, bool mute)
{
    GstElement* device = SessionProbe(w.Session()).Microphone().CurrentFilter()->Element();
    GstElement* source = ElementWithProperty(device, "mute");
    ASSERT_NE(source, nullptr) << "the microphone has no mute property";
    g_object_set(source, "mute", mute ? TRUE : FALSE, nullptr);
}

}  // namespace

// The meter shows the beep (a 1 kHz tone at half full scale) at the level
// the file holds: peak and RMS within 1 dB of what ffmpeg decodes, one bar
// for the file's one channel; no rate warning for a camera at its rate; and
// the overlay goes with the stop.
TEST_F(OverlayRecording, TheMeterShowsTheBeepAtTheLevelOfTheFile)
{
    const QString path = dir.filePath(QStringLiteral("beep.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(kTestCamera, kTestMicrophone, path));
    MeterWatch meter;
    bool slowSaid = false;
    ASSERT_TRUE(WatchMeter(w, meter, [&] { slowSaid = slowSaid || !Overlay(w)->Texts().frameRate.isEmpty(); }));
    EXPECT_FALSE(slowSaid) << "a camera at its format's rate was said to run slow";
    const OverlayTexts texts = Overlay(w)->Texts();
    EXPECT_TRUE(texts.elapsed.startsWith(QStringLiteral("録画中 0:00:"))) << texts.elapsed.toStdString();
    EXPECT_TRUE(texts.size.startsWith(QStringLiteral("ファイル "))) << texts.size.toStdString();
    ASSERT_TRUE(ClickStopAndWait(w));
    EXPECT_EQ(Overlay(w), nullptr) << "the overlay stays after the stop";

    ExpectMeterAgreesWithFile(meter, path);
    EXPECT_EQ(StatusWithoutSummary(w),
              (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"), QStringLiteral("録画停止")}));
}

// A microphone muted during the recording: after 5 s of its silence the
// status log says so, once however long it lasts, and says when its sound
// comes back; the file holds the silence and the recording goes on.
TEST_F(OverlayRecording, AMutedMicrophoneIsSaidOnceAndSoIsItsSound)
{
    const QString path = dir.filePath(QStringLiteral("muted.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(kTestCamera, kTestMicrophone, path));
    ASSERT_TRUE(WaitForPreviewFrames(w, 30));
    ASSERT_NO_FATAL_FAILURE(Mute(w, true));
    ExpectSilenceSaidOnceAndItsEnd(w, kTestMicrophone, [&] { Mute(w, false); });
    ASSERT_TRUE(ClickStopAndWait(w));
    const auto silence = LongestSilence(path, -70);
    ASSERT_TRUE(silence);
    EXPECT_GE(silence->seconds, 7.0) << "the muted stretch is not in the file";
}

// A microphone muted from the start is said too, 5 s into the recording.
TEST_F(OverlayRecording, AMicrophoneMutedFromTheStartIsSaid)
{
    ASSERT_NO_FATAL_FAILURE(Record(kTestCamera, kMutedMicrophone, dir.filePath(QStringLiteral("muted-start.wmv"))));
    const QString line = QStringLiteral("オーディオデバイスから音が入っていません: %1 (ミュートや選んだデバイスを確かめてください)")
                             .arg(kMutedMicrophone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(line); }, 30000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(Overlay(w)->Figures().elapsedSeconds, 5.0);
    for (const LevelMeterModel::Channel& channel : Overlay(w)->Meter().Channels())
        EXPECT_EQ(channel.holdDb, LevelMeterModel::kFloorDb);
    ASSERT_TRUE(ClickStopAndWait(w));
}

// A camera in low light delivers 15 frames a second in a 30 fps format: the
// overlay says so with the rate it measures, and the file holds every frame
// it delivered, at its rate.
TEST_F(OverlayRecording, ACameraAtHalfItsRateIsSaid)
{
    const QString path = dir.filePath(QStringLiteral("slow.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(kLowLightCamera, kTestMicrophone, path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Overlay(w)->Texts().frameRate.isEmpty(); }, 30000))
        << "no rate warning; measured " << Overlay(w)->Figures().framesPerSecond.value_or(-1);
    const OverlayFigures figures = Overlay(w)->Figures();
    EXPECT_NEAR(figures.formatFramesPerSecond, 30.0, 0.01);
    ASSERT_TRUE(figures.framesPerSecond);
    EXPECT_NEAR(*figures.framesPerSecond, 15.0, 1.5);
    EXPECT_EQ(Overlay(w)->Texts().frameRate,
              QStringLiteral("フレームレート低下\n%1 fps (形式 30 fps)").arg(*figures.framesPerSecond, 0, 'f', 1));
    ASSERT_TRUE(WaitForPreviewFrames(w, 45));
    ASSERT_TRUE(ClickStopAndWait(w));
    const StampRun stamps = ReadStampRun(path);
    EXPECT_EQ(stamps.dropped, 0);
    EXPECT_EQ(stamps.repeated, 0);
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    ASSERT_GT(video.seconds, 2.0);
    EXPECT_NEAR(stamps.frames / video.seconds, 15.0, 1.0);
}

// On an 8 MB disk the time left is the room the writer may still fill
// divided by the file's growth, measured by the test from the file's size
// over 10 s, within 10%; under 5 minutes it is red.
TEST_F(OverlayRecording, TheTimeLeftIsTheFreeSpaceOverTheFilesGrowth)
{
    const QString folder = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const PrivateMount disk(PrivateMount::Kind::Tmpfs, folder, 8 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs of its own can be mounted here: " << disk.Error().toStdString();
    const QString path = QDir(folder).filePath(QStringLiteral("room.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(kTestCamera, kTestMicrophone, path));

    // The file's growth over 10 s, from when it first has a packet.
    QElapsedTimer clock;
    clock.start();
    qint64 firstAt = 0, firstSize = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            firstSize = QFileInfo(path).size();
            firstAt = clock.nsecsElapsed();
            return firstSize > 16 * 1024;
        },
        30000));
    qint64 size = 0, at = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            size = QFileInfo(path).size();
            at = clock.nsecsElapsed();
            return at - firstAt >= 10'000'000'000LL;
        },
        60000));
    const double growth = double(size - firstSize) / (double(at - firstAt) / 1e9);
    // What the overlay says (as of its last look, at most a quarter of a
    // second ago), against the disk now.
    const std::optional<double> shown = Overlay(w)->Figures().secondsLeft;
    struct statvfs fs {};
    ASSERT_EQ(statvfs(folder.toLocal8Bit().constData(), &fs), 0);
    const double room = double(fs.f_bavail) * double(fs.f_frsize) - double(DiskGuard::kReserveBytes);
    const double expected = room / growth;
    ASSERT_TRUE(shown) << "no time left shown";
    std::cout << "[ measured ] growth " << growth << " B/s, room " << room << " B: " << expected
              << " s left; shown " << *shown << " s\n";
    EXPECT_NEAR(*shown, expected, expected * 0.1);
    EXPECT_LT(*shown, RecordingOverlay::kShortRoomSeconds);
    EXPECT_TRUE(Overlay(w)->Texts().roomLeftShort);
    EXPECT_EQ(Overlay(w)->Texts().roomLeft, RoomLeftText(*shown));
    ASSERT_TRUE(ClickStopAndWait(w));
}
