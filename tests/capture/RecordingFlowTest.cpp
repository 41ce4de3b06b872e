// SPDX-License-Identifier: GPL-3.0-or-later
// The whole job, driven through the main window with the synthetic devices.
#include "capture/SessionProbe.h"
#include "tests/support/EncoderHold.h"
#include "media/writer/AsfWriter.h"
#include "media/graph/FilterGraph.h"
#include "media/devices/SysDevEnum.h"
#include "media/render/VideoWindow.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/AsfReader.h"
#include "tests/support/Devices.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RecordingCheck.h"
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

namespace {
Choice TestDevices(const QString& file)
{
    return {kTestCamera, 0, kTestMicrophone, 0, file};
}

// The program's windows, shown and recording from the test devices into
// `path` once made (a fatal failure when they do not record).
struct RecordingWindows {
    explicit RecordingWindows(const QString& path)
    {
        w.show();
        StartRecording(watcher, w, path);
    }
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
};
}  // namespace

TEST(RecordingFlow, RecordsCameraAndMicrophoneWithALivePreviewIntoACompleteFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("first.wmv"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    w.show();

    AnswerStart(watcher, TestDevices(path));
    QElapsedTimer sinceStart;  // the file lasts at most as long as it is since the click
    sinceStart.start();
    w.B_Start->click();
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.StatusLines(), QStringList{QStringLiteral("録画開始")});
    EXPECT_FALSE(w.B_Start->isEnabled());
    EXPECT_TRUE(w.B_Stop->isEnabled());
    EXPECT_FALSE(w.TB_Comp->isEnabled());
    // The preview shows the camera's moving picture.
    ASSERT_TRUE(WaitForPreviewFrames(w, 1)) << "no picture in the preview";
    const QImage first = w.Session().Preview()->CurrentFrame();
    const int shownBefore = w.Session().Preview()->FramesShown();
    ASSERT_TRUE(WaitForPreviewFrames(w, 20)) << "the preview stopped at frame " << PreviewStamp(w);
    const QImage second = w.Session().Preview()->CurrentFrame();
    ASSERT_FALSE(first.isNull());
    // Scaled down to the size it is painted at, before it reached the window.
    const QSize area = w.Session().Preview()->size() * w.Session().Preview()->devicePixelRatio();
    ASSERT_TRUE(area.width() < 640 || area.height() < 480) << "the test needs a window smaller than the picture";
    EXPECT_EQ(first.size(), QSize(640, 480).scaled(area, Qt::KeepAspectRatio));
    EXPECT_NE(first, second);

    // About three seconds of the camera's frames.
    ASSERT_TRUE(WaitForPreviewFrames(w, 60)) << "the preview stopped at frame " << PreviewStamp(w);
    const int shown = w.Session().Preview()->FramesShown() - shownBefore;
    // Frame n of the camera ends (n + 1) / 30 s into the recording at the
    // earliest; the frame the preview shows now is in the file.
    const double shownUntil = (PreviewStamp(w) + 1) / 30.0;
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    const double sinceClick = sinceStart.elapsed() / 1000.0;
    EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"),
                                            QStringLiteral("録画停止")}));
    EXPECT_TRUE(Idle(w));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(watcher.BoxTexts().isEmpty()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();

    // Every frame the preview showed went into the file too (and one before).
    ExpectWmvFile(path, QSize(640, 480), shown);
    // Slider at 6 and 640x480: the video bitrate the file declares.
    const asfread::AsfFile file = asfread::ReadAsf(path);
    const asfread::StreamProperties* video = file.FirstStream(asfread::ids::kVideoMedia);
    ASSERT_TRUE(video) << file.error;
    EXPECT_EQ(file.Bitrate(video->number).value_or(0), 267264u);
    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_GE(*probed->duration, shownUntil - 0.5);
    EXPECT_LE(*probed->duration, sinceClick + 0.5);

    // The summary after the stop tells what the file holds.
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(summary->frames, GstreamerDecodedFrames(path));
    // (The file's length as GStreamer reads it: ffprobe's adds the time the
    // stream that starts last began after the first, and a camera's first
    // frame can come a tenth of a second after the first sound.)
    const auto length = GstreamerDuration(path);
    ASSERT_TRUE(length);
    EXPECT_NEAR(summary->seconds, *length, 0.1);
    EXPECT_EQ(summary->lost, 0);
}

TEST(RecordingFlow, StopReturnsAtOnceAndTheWindowKeepsPaintingUntilTheFileIsFinished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stop.wmv"));
    RecordingWindows recording(path);
    ASSERT_FALSE(HasFatalFailure());
    TF_Main& w = recording.w;
    ModalWatcher& watcher = recording.watcher;
    ASSERT_TRUE(WaitForPreviewFrames(w, 30)) << "the preview stopped at frame " << PreviewStamp(w);

    // Paints of the window from the click on.
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    w.Memo1->viewport()->installEventFilter(&counter);

    // The file cannot be finished while its video encoder is held, as on a
    // machine too busy for it: the stop goes on until the hold is let go.
    EncoderHold hold(SessionProbe(w.Session()).Writer());
    w.B_Stop->click();
    // The click has returned with the file still being finished.
    EXPECT_TRUE(w.Session().CurrentState() == RecordingSession::State::Stopping);
    EXPECT_TRUE(SessionProbe(w.Session()).GraphActive());
    EXPECT_FALSE(w.B_Stop->isEnabled());
    EXPECT_FALSE(w.B_Start->isEnabled());
    EXPECT_EQ(w.StatusLines().constLast(), QStringLiteral("停止処理中"));
    // A second stop meanwhile, even past the disabled button, does nothing.
    w.B_StopClick(w.B_Stop);
    w.Session().Stop();
    EXPECT_EQ(w.StatusLines().count(QStringLiteral("停止処理中")), 1);

    // The window repaints while the stop goes on, and the stop completes
    // once the encoder goes on.
    w.Memo1->viewport()->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 30000)) << "no paint while the stop went on";
    EXPECT_TRUE(w.Session().CurrentState() == RecordingSession::State::Stopping);
    hold.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000)) << "the stop never completed";
    EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"),
                                            QStringLiteral("録画停止")}));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(ReadBackDurations(path).Whole());
    EXPECT_TRUE(watcher.BoxTexts().isEmpty()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
}

TEST(RecordingFlow, ClosingTheWindowWhileRecordingOrStoppingLeavesACompleteFile)
{
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "closed while stopping" : "closed while recording");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("closed.wmv"));
        {
            RecordingWindows recording(path);
            ASSERT_FALSE(HasFatalFailure());
            TF_Main& w = recording.w;
            ASSERT_TRUE(WaitForPreviewFrames(w, 30)) << "the preview stopped at frame " << PreviewStamp(w);
            if (stopFirst)
                w.B_Stop->click();
            w.close();
        }  // the window goes
        // At least the 30 frames the preview showed.
        ExpectWmvFile(path, QSize(640, 480), 30);
        EXPECT_TRUE(ReadBackDurations(path).Whole());
    }
}

TEST(RecordingFlow, TheNextStartOffersThePreviousFolderAndNameAndCancellingChangesNothing)
{
    QTemporaryDir dir;
    // Typed without extension: the default one is added.
    const QString path = dir.filePath(QStringLiteral("again"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    AnswerStart(watcher, TestDevices(path));
    w.B_Start->click();
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning());
    ASSERT_TRUE(WaitForPreviewFrames(w, 15)) << "the preview stopped at frame " << PreviewStamp(w);
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".wmv")));
    EXPECT_FALSE(QFileInfo::exists(path));
    const QStringList linesAfterFirst = w.StatusLines();

    // Second start: the save dialog opens in that folder with that name; cancel it.
    QString offeredFolder, offeredName;
    watcher
        .Then([](QWidget*) {
            ChooseRows(F_SelectVideo->LB_VideoDevice, kTestCamera, F_SelectVideo->LB_VideoMediaType, 0);
            F_SelectVideo->B_Ok->click();
        })
        .Then([](QWidget*) {
            ChooseRows(F_SelectAudio->LB_AudioDevice, kTestMicrophone, F_SelectAudio->LB_AudioMediaType, 0);
            F_SelectAudio->B_Ok->click();
        })
        .Then([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_TRUE(dialog);
            offeredFolder = dialog->directory().absolutePath();
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                offeredName = edit->text();
            dialog->reject();
        });
    w.B_Start->click();
    EXPECT_EQ(offeredFolder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(offeredName, QStringLiteral("again.wmv"));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_TRUE(Idle(w));
    EXPECT_EQ(w.StatusLines(), linesAfterFirst);
}

TEST(RecordingFlow, OverwritingAnEarlierFileAsksFirst)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exists.wmv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    AnswerStart(watcher, TestDevices(path));
    watcher.Then(ModalWatcher::ClickButton(QStringLiteral("&No")));  // the overwrite question
    watcher.Then([](QWidget* modal) { ModalWatcher::Close(modal); });  // back in the save dialog: cancel
    w.B_Start->click();
    ASSERT_GE(watcher.Seen().size(), 4);
    EXPECT_EQ(watcher.Seen()[3].className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(watcher.Seen()[3].text, QStringLiteral("exists.wmv は既に存在します。\n置き換えますか？"));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
    EXPECT_EQ(QFileInfo(path).size(), 3);
}

TEST(RecordingFlow, WithoutAnyDeviceOnlyTheCameraMessageIsShown)
{
    // Take the synthetic device provider out of the registry for this test.
    GstRegistry* registry = gst_registry_get();
    gst::PluginFeature provider(gst_registry_lookup_feature(registry, "kestrovatestdeviceprovider"), gst::Adopt);
    ASSERT_TRUE(provider);
    gst_registry_remove_feature(registry, provider.get());
    LogCapture log(QStringLiteral("kestrova.ui.info=true"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    w.B_Start->click();
    gst_registry_add_feature(registry, GST_PLUGIN_FEATURE(gst_object_ref(provider.get())));
    if (SessionProbe(w.Session()).Cameras()->CountFilters() > 0)
        GTEST_SKIP() << "this machine has a real camera";
    EXPECT_EQ(watcher.BoxTexts(), QStringList{QStringLiteral("有効なカメラがありません")});
    // The box is in the log a user attaches to a report.
    EXPECT_GE(log.Find(QStringLiteral("kestrova.ui"), QStringLiteral("有効なカメラがありません")), 0) << log.Dump().toStdString();
    EXPECT_EQ(SessionProbe(w.Session()).Cameras()->CountFilters(), 0);
    EXPECT_TRUE(Idle(w));
    EXPECT_TRUE(w.StatusLines().isEmpty());
}

// Entries of a replayed USB webcam record as chosen: the file has the
// entry's size and every frame the camera sent, in order.
TEST(RecordingFlow, EntriesOfAUsbWebcamRecordAsChosen)
{
    const struct {
        QString camera;
        QString entry;  // as the description ends
        QSize size;
    } cases[] = {
        {QStringLiteral("HD Webcam C525"), QStringLiteral("MJPG 1184X656, 24 bits"), {1184, 656}},
        {QStringLiteral("HD Pro Webcam C920"), QStringLiteral("YUY2 800X448, 16 bits"), {800, 448}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("webcam.wmv"));
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        int rows[2];
        AnswerStartByRows(watcher, c.camera, c.entry, kTestMicrophone, {}, path, rows);
        w.B_Start->click();
        ASSERT_GE(rows[0], 0);
        ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(WaitForPreviewFrames(w, 60)) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        ExpectWmvFile(path, c.size, 30);
        const StampRun stamps = ReadStampRun(path);
        EXPECT_GT(stamps.frames, 30);
        EXPECT_EQ(stamps.unreadable, 0);
        EXPECT_EQ(stamps.repeated, 0);
        EXPECT_EQ(stamps.backwards, 0);
        EXPECT_EQ(stamps.dropped, 0);
    }
}

// A microphone's own formats record as chosen: the microphone delivers the
// row's sample format, rate and channels, and the file, in the encoding's
// sound, plays in ffmpeg and in GStreamer with the beep on the square.
TEST(RecordingFlow, AMicrophonesOwnFormatsRecordAsChosen)
{
    const struct {
        QString entry;  // as the description ends
        const char* delivered;
    } cases[] = {
        {QStringLiteral("PCM, 96000 Hertz, 24 Bits, 2 Channels"), "S24LE 96000 Hz 2 ch"},
        {QStringLiteral("IEEE_FLOAT, 48000 Hertz, 32 Bits, 6 Channels"), "F32LE 48000 Hz 6 ch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("microphone.wmv"));
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        int rows[2];
        AnswerStartByRows(watcher, kTestCamera, {}, kTestMicrophone, c.entry, path, rows);
        w.B_Start->click();
        ASSERT_GE(rows[1], 0);
        ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(DeliveredSound(w), QString::fromUtf8(c.delivered));
        EXPECT_TRUE(WaitForPreviewFrames(w, 150)) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        ExpectWmvFile(path, QSize(640, 480), 60);
        for (const bool gstreamer : {false, true}) {
            SCOPED_TRACE(gstreamer ? "GStreamer" : "ffmpeg");
            QString error;
            const SyncMarks marks = gstreamer ? ReadSyncMarksGstreamer(path, &error) : ReadSyncMarks(path);
            const std::vector<double> offsets = BeepsAgainstSquares(marks);
            EXPECT_GE(marks.squares.size(), 3u) << error.toStdString();
            EXPECT_EQ(offsets.size(), marks.squares.size()) << "white squares without a beep";
            for (double offset : offsets)
                EXPECT_LT(std::abs(offset), 0.1) << "beep against square: " << offset << " s";
        }
    }
}
