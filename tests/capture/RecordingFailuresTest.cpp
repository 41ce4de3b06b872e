// SPDX-License-Identifier: GPL-3.0-or-later
// What the user sees when a recording cannot start or goes wrong.
#include "capture/SessionProbe.h"
#include "media/graph/FilterGraph.h"
#include "media/writer/DiskGuard.h"
#include "media/writer/RecordingFile.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PadTally.h"
#include "tests/support/PrivateMount.h"
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/statvfs.h>
#include <unistd.h>
#include <gtest/gtest.h>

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
        // In the user's words: no English apart from the path.
        EXPECT_FALSE(QString(boxes[0]).remove(path).contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))))
            << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QRegularExpression(QStringLiteral(R"(\(\$8007000[35]\)\.$)"))))
            << boxes[0].toStdString();
        EXPECT_TRUE(Idle(w));
        EXPECT_TRUE(w.StatusLines().isEmpty());
        EXPECT_FALSE(SessionProbe(w.Session()).GraphRunning());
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
    // In plain words, at the click and again at the start: in the error box
    // only, not in the status log as well.
    const QString busy = QStringLiteral("デバイスを開けません: Kestrova Busy Camera (デバイスまたはリソースが使用中です)");
    EXPECT_EQ(watcher.BoxTexts(), (QStringList{busy, busy}));
    EXPECT_EQ(w.StatusLines(), QStringList());
    EXPECT_TRUE(Idle(w));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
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
    EXPECT_EQ(watcher.BoxTexts(), QStringList{QStringLiteral("デバイスを開けません: %1 (デバイスまたはリソースが使用中です)").arg(camera)});
    EXPECT_TRUE(Idle(w));
    EXPECT_FALSE(SessionProbe(w.Session()).GraphRunning());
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
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning());
    GstPad* sound = WriterInput(w, QStringLiteral("Audio"));
    ASSERT_TRUE(sound);
    const PadTally soundTaken(sound);
    // The camera fails after two seconds of frames; the sound goes on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().size() >= 2; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return soundTaken.EndSeconds() >= 3.5; }, 30000))
        << "the writer took sound up to " << soundTaken.EndSeconds() << " s";
    ASSERT_EQ(w.StatusLines().size(), 2) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.StatusLines()[1].startsWith(QStringLiteral("カメラのエラー: Kestrova Unplugged Camera: ")));
    EXPECT_TRUE(w.StatusLines()[1].endsWith(QStringLiteral("($8007001E)"))) << w.StatusLines()[1].toStdString();
    EXPECT_FALSE(w.B_Start->isEnabled());  // still recording the sound
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_EQ(StatusWithoutSummary(w).last(), QStringLiteral("録画停止"));
    EXPECT_TRUE(Idle(w));

    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_GT(*probed->duration, 3.0);  // the sound went on after the camera failed
    ASSERT_TRUE(probed->Stream(QStringLiteral("video")));
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    EXPECT_NEAR(video.seconds, 2.0, 0.4);  // what the camera sent is kept
}

TEST(RecordingFailures, AWriteThatFailsStopsTheRecordingAtOnceWithoutADeviceError)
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
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().size() >= 2; }, 30000)) << "no word of the full disk";
    ASSERT_GE(w.StatusLines().size(), 2);
    EXPECT_EQ(w.StatusLines()[1], QStringLiteral("ディスクがいっぱいです: ") + path);
    // The recording stops by itself; no device error follows the file's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 60000)) << "the recording did not stop by itself";
    EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"), QStringLiteral("ディスクがいっぱいです: ") + path,
                                            QStringLiteral("停止処理中"),
                                            QStringLiteral("ファイルを最後まで書き込めませんでした: ") + path,
                                            QStringLiteral("録画停止")}));
}

// A start on a disk without room for the file's start (its header and
// first packets beyond what the writer keeps in reserve) is refused with the
// full disk's box: the file it made goes again, and a file that was there
// keeps its bytes.
TEST(RecordingFailures, AStartOnAFullDiskLeavesNoFileBehind)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const PrivateMount disk(PrivateMount::Kind::Tmpfs, folder, 4 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "no tmpfs of its own can be mounted here: " << disk.Error().toStdString();
    const QString existing = QDir(folder).filePath(QStringLiteral("existing.wmv"));
    QFile before(existing);
    ASSERT_TRUE(before.open(QIODevice::WriteOnly) && before.write("recorded", 8) == 8);
    before.close();
    // Filled up to a little less than the reserve and the start need.
    struct statvfs fs {};
    ASSERT_EQ(statvfs(QFile::encodeName(folder).constData(), &fs), 0);
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    const qint64 fill = qint64(fs.f_bavail) * qint64(fs.f_frsize) - DiskGuard::kReserveBytes - DiskGuard::kStartBytes / 2;
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    ASSERT_EQ(filler.write(QByteArray(int(fill), '\0')), fill);
    filler.close();

    const struct {
        const char* what;
        QString file;
        bool replace;
    } cases[] = {
        {"a new file", QDir(folder).filePath(QStringLiteral("new.wmv")), false},
        {"replacing a file", existing, true},
    };
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int boxesBefore = watcher.BoxTexts().size();
        AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, c.file});
        if (c.replace)
            watcher.Then(ModalWatcher::ClickButton(QStringLiteral("&Yes")));
        w.B_Start->click();
        const QStringList boxes = watcher.BoxTexts().mid(boxesBefore);
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.last(), QStringLiteral("ディスクがいっぱいです: %1 ($80070070).").arg(c.file));
        EXPECT_TRUE(Idle(w));
        EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
        EXPECT_TRUE(w.StatusLines().isEmpty()) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(cases[0].file));
    QFile after(existing);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("recorded"));
}

TEST(Reliability, AFailedStartLeavesTheProgramReadyToRecordAgainAndTouchesNoOtherFile)
{
    QTemporaryDir dir;
    // A file named like the writer's default, in the folder the program runs in.
    const QString startFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QByteArray sample(50000, '\0');
    for (int i = 0; i < sample.size(); ++i)
        sample[i] = char(i * 7);
    QFile sampleFile(dir.filePath(QStringLiteral("sample.wmv")));
    ASSERT_TRUE(sampleFile.open(QIODevice::WriteOnly));
    sampleFile.write(sample);
    sampleFile.close();
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A file that another recording writes into.
    const QString taken = dir.filePath(QStringLiteral("taken.wmv"));
    HRESULT code = S_OK;
    const auto other = RecordingFile::Create(taken, &code, nullptr);
    ASSERT_TRUE(other);
    ASSERT_EQ(::write(other->Descriptor(), "recorded", 8), 8);

    struct Case {
        const char* what;
        QString camera;
        QString file;
        bool replace;     // the save dialog asks whether to replace the file
        QString box;      // a part of the error box
    };
    const Case cases[] = {
        {"missing folder", kTestCamera, dir.filePath(QStringLiteral("no-such-folder/out.wmv")), false,
         QStringLiteral("out.wmv")},
        {"a file for a folder", kTestCamera, dir.filePath(QStringLiteral("plain/out.wmv")), false,
         QStringLiteral("out.wmv")},
        {"being recorded", kTestCamera, taken, true,
         QStringLiteral("このファイルには別の録画が書き込んでいます: %1 ($80070020).").arg(taken)},
        {"camera busy at the start", QStringLiteral("HD Pro Webcam C920 (busy)"),
         dir.filePath(QStringLiteral("busy.wmv")), false, QStringLiteral("(デバイスまたはリソースが使用中です)")},
        {"camera busy, replacing a file", QStringLiteral("HD Pro Webcam C920 (busy)"),
         dir.filePath(QStringLiteral("sample.wmv")), true, QStringLiteral("(デバイスまたはリソースが使用中です)")},
    };
    {
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (int attempt = 0; attempt < 2; ++attempt) {
                SCOPED_TRACE(attempt);
                const int boxesBefore = watcher.BoxTexts().size();
                AnswerStart(watcher, {c.camera, 0, kTestMicrophone, 0, c.file});
                if (c.replace)
                    watcher.Then(ModalWatcher::ClickButton(QStringLiteral("&Yes")));
                w.B_Start->click();
                const QStringList boxes = watcher.BoxTexts().mid(boxesBefore);
                // The question whether to replace the file, then the error.
                ASSERT_EQ(boxes.size(), c.replace ? 2 : 1) << boxes.join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(boxes.last().contains(c.box)) << boxes.last().toStdString();
                EXPECT_TRUE(Idle(w));
                EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
            }
        }
        // A click on a camera that cannot be opened, then Cancel.
        watcher.Then([](QWidget*) {
            ChooseRows(F_SelectVideo->LB_VideoDevice, kBusyCamera, F_SelectVideo->LB_VideoMediaType, -1);
        });
        watcher.Then(&ModalWatcher::Close);  // the device's error
        watcher.Then([](QWidget*) { F_SelectVideo->B_Cancel->click(); });
        w.B_Start->click();
        EXPECT_TRUE(Idle(w));

        // The program records.
        const QString good = dir.filePath(QStringLiteral("good.wmv"));
        AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, good});
        w.B_Start->click();
        ASSERT_TRUE(w.B_Stop->isEnabled()) << watcher.BoxTexts().join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(WaitForPreviewFrames(w, 20));
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        EXPECT_TRUE(ReadBackDurations(good).Whole());
    }  // and the window closes
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("busy.wmv"))));

    QFile after(dir.filePath(QStringLiteral("sample.wmv")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == sample) << "the file named like the writer's default changed";
    QFile recorded(taken);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), QByteArray("recorded"));
    QDir::setCurrent(startFolder);
}
