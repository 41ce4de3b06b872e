// What the user sees when a recording cannot start or goes wrong.
#include "media/FilterGraph.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
bool Idle(const TF_Main& w)
{
    return w.B_Start->isEnabled() && !w.B_Stop->isEnabled() && w.TB_Comp->isEnabled();
}
}  // namespace

TEST(RecordingFailures, APathThatCannotBeWrittenGivesTheMediaErrorAndLeavesTheControlsIdle)
{
    QTemporaryDir dir;
    // Root may write anywhere, so the unwritable places are ones that cannot
    // hold a file at all: a missing folder, and a "folder" that is a file.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString cases[] = {dir.filePath(QStringLiteral("no-such-folder/out.wmv")),
                             dir.filePath(QStringLiteral("plain/out.wmv"))};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, path});
        w.B_Start->click();
        const QStringList boxes = watcher.BoxTexts();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("out.wmv"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QRegularExpression(QStringLiteral(R"(\(\$8007000[35]\)\.$)"))))
            << boxes[0].toStdString();
        EXPECT_TRUE(Idle(w));
        EXPECT_TRUE(w.StatusLines().isEmpty());
        EXPECT_FALSE(w.FilterGraph1->IsRunning());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(RecordingFailures, ABusyCameraChosenWithAnEarlierFormatGivesItsError)
{
    QTemporaryDir dir;
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    watcher
        .Then([](QWidget*) {
            // Formats of the good camera first, then a click on the busy one:
            // its enumeration fails and the earlier rows and selection stay.
            ChooseRows(F_SelectVideo->LB_VideoDevice, kTestCamera, F_SelectVideo->LB_VideoMediaType, 0);
            ChooseRows(F_SelectVideo->LB_VideoDevice, kBusyCamera, F_SelectVideo->LB_VideoMediaType, -1);
        })
        .Then(&ModalWatcher::Close)  // the device error of the failed enumeration
        .Then([](QWidget*) {
            EXPECT_GT(F_SelectVideo->LB_VideoMediaType->count(), 0);
            EXPECT_EQ(F_SelectVideo->LB_VideoMediaType->ItemIndex(), 0);
            F_SelectVideo->B_Ok->click();
        })
        .Then([](QWidget*) {
            ChooseRows(F_SelectAudio->LB_AudioDevice, kTestMicrophone, F_SelectAudio->LB_AudioMediaType, 0);
            F_SelectAudio->B_Ok->click();
        });
    w.B_Start->click();
    // In plain words, at the click and again at the start.
    const QString busy = QStringLiteral("デバイスを開けません: Kestrova Busy Camera (Device or resource busy)");
    EXPECT_EQ(watcher.BoxTexts(), (QStringList{busy, busy}));
    ASSERT_EQ(w.StatusLines().size(), 1);
    EXPECT_EQ(w.StatusLines()[0], busy);
    EXPECT_TRUE(Idle(w));
    EXPECT_TRUE(w.FilterGraph1->Active());  // released by the next start
    EXPECT_FALSE(w.FilterGraph1->IsRunning());
}

// A V4L2 camera that another program streams from opens and lists its
// formats; it refuses when streaming starts, and the start says why.
TEST(RecordingFailures, ACameraHeldByAnotherProgramIsSaidInPlainWords)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.wmv"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    const QString camera = QStringLiteral("HD Pro Webcam C920 (busy)");
    AnswerStart(watcher, {camera, 0, kTestMicrophone, 0, path});
    w.B_Start->click();
    EXPECT_EQ(watcher.BoxTexts(), QStringList{QStringLiteral("デバイスを開けません: %1 (Device or resource busy)").arg(camera)});
    EXPECT_TRUE(Idle(w));
    EXPECT_FALSE(w.FilterGraph1->IsRunning());
    EXPECT_TRUE(w.StatusLines().isEmpty());
}

TEST(RecordingFailures, ACameraUnpluggedDuringARecordingIsReportedAndTheFileStaysPlayable)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unplugged.wmv"));
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    AnswerStart(watcher, {kUnpluggedCamera, 0, kTestMicrophone, 0, path});
    w.B_Start->click();
    ASSERT_TRUE(w.FilterGraph1->IsRunning());
    Wait(3500);  // the camera fails after two seconds
    ASSERT_EQ(w.StatusLines().size(), 2) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.StatusLines()[1].startsWith(QStringLiteral("カメラのエラー: Kestrova Unplugged Camera: ")));
    EXPECT_TRUE(w.StatusLines()[1].endsWith(QStringLiteral("($8007001E)"))) << w.StatusLines()[1].toStdString();
    EXPECT_FALSE(w.B_Start->isEnabled());  // still recording the sound
    w.B_Stop->click();
    EXPECT_EQ(w.StatusLines().last(), QStringLiteral("録画停止"));
    EXPECT_TRUE(Idle(w));

    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_GT(*probed->duration, 3.0);  // the sound went on after the camera failed
    ASSERT_TRUE(probed->Stream(QStringLiteral("video")));
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    EXPECT_NEAR(video.seconds, 2.0, 0.4);  // what the camera sent is kept
}

TEST(RecordingFailures, AFullDiskIsReportedAndTheStopSaysTheFileIsIncomplete)
{
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    // A file on a full disk: a name that leads to the device that is always full.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.wmv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, path});
    watcher.Then(ModalWatcher::ClickButton(QStringLiteral("&Yes")));  // replace the existing "file"
    w.B_Start->click();
    ASSERT_TRUE(w.FilterGraph1->IsRunning()) << watcher.BoxTexts().join(QLatin1Char('|')).toStdString();
    for (int i = 0; i < 100 && w.StatusLines().size() < 2; ++i)
        Wait(50);
    ASSERT_GE(w.StatusLines().size(), 2);
    EXPECT_TRUE(w.StatusLines()[1].startsWith(QStringLiteral("ファイルのエラー: ")));
    EXPECT_TRUE(w.StatusLines()[1].endsWith(QStringLiteral("($80070070)"))) << w.StatusLines()[1].toStdString();
    w.B_Stop->click();
    EXPECT_TRUE(w.StatusLines().contains(QStringLiteral("ファイルを最後まで書き込めませんでした: ") + path));
    EXPECT_EQ(w.StatusLines().last(), QStringLiteral("録画停止"));
    EXPECT_TRUE(Idle(w));
}
