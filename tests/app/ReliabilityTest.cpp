// SPDX-License-Identifier: GPL-3.0-or-later
// What is left of a recording when the program is ended from outside (a
// signal, kill -9, a stop of the process) or its disk fills up: a file that
// reads back whole, and a program that records again.
#include "capture/RecordingJournal.h"
#include "media/writer/DiskGuard.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/TestDisplays.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <thread>

namespace {
// The program as its own process, recording into a file.
ProgramProcess Program(const QString& file,
                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return ProgramProcess(QStringLiteral(KX_RECORDING_CHILD), file, environment);
}

// Waits (bounded) until the file holds `bytes` more than it does now.
bool WaitForGrowth(const QString& path, qint64 bytes)
{
    const qint64 target = QFileInfo(path).size() + bytes;
    return QTest::qWaitFor(
        [&] {
            QFileInfo info(path);
            info.refresh();
            return info.size() >= target;
        },
        60000);
}

QStringList JournalNotes()
{
    return QDir(RecordingJournal::Folder()).entryList(QDir::Files);
}

void Report(const char* what, const QString& path, const ReadBack& file)
{
    std::cout << what << ": packets to " << file.packetsEnd << " s, ffmpeg " << file.ffmpeg.value_or(-1)
              << " s, GStreamer " << file.gstreamer.value_or(-1) << " s (" << path.toStdString() << ")\n";
}

// The program as its own process recording into `path` from the named camera
// and microphone of a PipeWire session, answering its windows as a user
// does; a fatal failure when it does not record.
void StartRecordingProgram(std::unique_ptr<ProgramProcess>& program, const QString& path, const QString& camera,
                           const QString& microphone)
{
    program = std::make_unique<ProgramProcess>(QStringLiteral(KX_RECORDING_CHILD), path,
                                               QProcessEnvironment::systemEnvironment(),
                                               QStringList{QStringLiteral("--camera"), camera,
                                                           QStringLiteral("--microphone"), microphone,
                                                           QStringLiteral("--steps")});
    const QStringList steps = program->AnswerSteps();
    ASSERT_FALSE(steps.isEmpty());
    ASSERT_EQ(steps.last(), QStringLiteral("recording")) << steps.join(QLatin1Char('|')).toStdString();
}

// A short recording in this process: the program records, and the file is whole.
void ExpectRecordsAgain(const QString& path)
{
    ModalWatcher watcher;  // declared first: it also answers the windows' teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    ASSERT_NO_FATAL_FAILURE(StartRecording(watcher, w, path));
    ASSERT_TRUE(WaitForPreviewFrames(w, 20));
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_TRUE(ReadBackDurations(path).Whole());
}
}  // namespace

TEST(Reliability, TerminationSignalsFinishTheRecordingAndTheProgramExitsZero)
{
    QTemporaryDir dir;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const QString path = dir.filePath(QStringLiteral("signal-%1.wmv").arg(signal));
        ProgramProcess program = Program(path);
        ASSERT_TRUE(program.WaitUntilRecording());
        ASSERT_TRUE(WaitForGrowth(path, 40000));
        program.Signal(signal);
        EXPECT_EQ(program.WaitForExit(), 0);
        const ReadBack file = ReadBackDurations(path);
        Report(strsignal(signal), path, file);
        EXPECT_TRUE(file.Whole());
        EXPECT_GT(file.packetsEnd, 1.0);
        EXPECT_EQ(JournalNotes(), QStringList());
    }
    ExpectRecordsAgain(dir.filePath(QStringLiteral("after-signals.wmv")));
}

TEST(Reliability, ALostDisplayFinishesTheRecording)
{
    // Displays of the test's own, which then go away as a crashed X server
    // or Wayland compositor, or a dropped remote session, does.
    QTemporaryDir dir;
    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "Wayland" : "X11");
        std::unique_ptr<TestDisplay> display;
        if (wayland)
            display = std::make_unique<WestonDisplay>();
        else
            display = std::make_unique<XvfbDisplay>();
        ASSERT_TRUE(display->Started()) << display->Error().toStdString();
        const QString path = dir.filePath(wayland ? QStringLiteral("lost-wayland.wmv") : QStringLiteral("lost-x11.wmv"));
        ProgramProcess program = Program(path, display->ClientEnvironment(QProcessEnvironment::systemEnvironment()));
        ASSERT_TRUE(program.WaitUntilRecording());
        ASSERT_TRUE(WaitForGrowth(path, 40000));
        display->Kill();
        EXPECT_EQ(program.WaitForExit(), 1);  // the program ends itself, having lost its display
        const ReadBack file = ReadBackDurations(path);
        Report(wayland ? "lost compositor" : "lost X server", path, file);
        EXPECT_TRUE(file.Whole());
        EXPECT_EQ(JournalNotes(), QStringList());
    }
    ExpectRecordsAgain(dir.filePath(QStringLiteral("after-lost-display.wmv")));
}

TEST(Reliability, AKilledRecordingIsRepairedAtTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("killed.wmv"));
    double recordedAtLeast = 0;
    {
        ProgramProcess program = Program(path);
        ASSERT_TRUE(program.WaitUntilRecording());
        QElapsedTimer recording;
        recording.start();
        ASSERT_TRUE(WaitForGrowth(path, 60000));
        program.Signal(SIGKILL);
        recordedAtLeast = recording.elapsed() / 1000.0;
        EXPECT_EQ(program.WaitForExit(), -1);
    }
    ASSERT_EQ(JournalNotes().size(), 1);
    EXPECT_FALSE(ReadBackDurations(path).Whole()) << "the killed program's file was whole without a repair";

    {
        ModalWatcher watcher;
        ProgramWindows windows;
        const QStringList lines = windows.main->StatusLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("前回の録画を修復しました: %1 (").arg(path)))
            << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 秒)")));
    }
    const ReadBack file = ReadBackDurations(path);
    Report("kill -9", path, file);
    std::cout << "recorded at least " << recordedAtLeast << " s\n";
    EXPECT_TRUE(file.Whole());
    // The preview had shown frames before the wait began: at most the last
    // second of the recording is lost.
    EXPECT_GE(file.packetsEnd, recordedAtLeast - 1.0);
    EXPECT_EQ(JournalNotes(), QStringList());
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());

    // Once repaired, it is not repaired again; the program records.
    {
        ModalWatcher watcher;
        ProgramWindows windows;
        EXPECT_EQ(windows.main->StatusLines(), QStringList());
    }
    ExpectRecordsAgain(dir.filePath(QStringLiteral("after-kill.wmv")));
}

TEST(Reliability, AProcessStoppedForAWhileKeepsAHeaderThatAgreesWithItsPackets)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stalled.wmv"));
    ProgramProcess program = Program(path);
    ASSERT_TRUE(program.WaitUntilRecording());
    ASSERT_TRUE(WaitForGrowth(path, 20000));
    program.Signal(SIGSTOP);
    // The stall itself: the process can do nothing meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    program.Signal(SIGCONT);
    ASSERT_TRUE(WaitForGrowth(path, 40000));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    const ReadBack file = ReadBackDurations(path);
    Report("SIGSTOP, SIGCONT", path, file);
    EXPECT_TRUE(file.Whole());
    EXPECT_GT(file.packetsEnd, 4.0);  // the stall is part of the recording's time
    ExpectRecordsAgain(dir.filePath(QStringLiteral("after-stall.wmv")));
}

namespace {
// A place with little room: a small tmpfs mounted for the test, or where
// mounting is not allowed, a limit on the size of the files this process
// writes. Either way about `room` bytes more than the writer keeps in reserve.
class SmallDisk {
public:
    explicit SmallDisk(qint64 room)
    {
        const qint64 wanted = DiskGuard::kReserveBytes + room;
        const QString folder = dir_.filePath(QStringLiteral("disk"));
        QDir().mkpath(folder);
        const int mounted = QProcess::execute(QStringLiteral("mount"),
                                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=%1").arg(4 << 20), QStringLiteral("tmpfs"), folder});
        if (mounted == 0) {
            mount_ = folder;
            // Filled up to the room wanted.
            struct statvfs fs {};
            statvfs(folder.toLocal8Bit().constData(), &fs);
            QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
            filler.open(QIODevice::WriteOnly);
            filler.write(QByteArray(qint64(fs.f_bavail) * qint64(fs.f_frsize) - wanted, '\0'));
            filler.close();
        } else {
            // Beyond the limit a write fails with EFBIG (the writer ignores
            // SIGXFSZ; the sound server's client, which probes first, maps
            // its shared memory through a file).
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved_);
            struct rlimit limit = saved_;
            limit.rlim_cur = rlim_t(wanted);
            setrlimit(RLIMIT_FSIZE, &limit);
            limited_ = true;
        }
        folder_ = folder;
    }
    ~SmallDisk()
    {
        if (limited_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        if (!mount_.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {mount_});
    }
    QString FilePath(const QString& name) const { return QDir(folder_).filePath(name); }
    const char* Kind() const { return limited_ ? "file-size limit" : "tmpfs"; }

private:
    QTemporaryDir dir_;
    QString folder_;
    QString mount_;
    bool limited_ = false;
    struct rlimit saved_ {};
};
}  // namespace

TEST(Reliability, AFullDiskEndsTheRecordingCleanlyAndSaysSo)
{
    QString path;
    {
        SmallDisk disk(300 * 1024);
        path = disk.FilePath(QStringLiteral("full.wmv"));
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        ASSERT_NO_FATAL_FAILURE(StartRecording(watcher, w, path));
        // The recording ends by itself, and the preview went on until then.
        const bool ended = QTest::qWaitFor([&] { return w.B_Start->isEnabled(); }, 180000);
        ASSERT_TRUE(ended);
        EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"),
                                                QStringLiteral("ディスクがいっぱいです: ") + path,
                                                QStringLiteral("停止処理中"), QStringLiteral("録画停止")}));
        EXPECT_FALSE(w.B_Stop->isEnabled());
        const ReadBack file = ReadBackDurations(path);
        Report(disk.Kind(), path, file);
        EXPECT_TRUE(file.Whole());
        EXPECT_GT(file.packetsEnd, 1.0);
        EXPECT_EQ(FfmpegDecodeErrors(path), QString());
        EXPECT_EQ(JournalNotes(), QStringList());
        // The summary's figures are the file's, not what the encoder made
        // before the disk was full.
        const auto summary = LastRecordingSummary(w);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->frames, FfmpegVideoFrames(path));
        EXPECT_NEAR(summary->seconds, file.packetsEnd, 0.2);
    }
    QTemporaryDir elsewhere;
    ExpectRecordsAgain(elsewhere.filePath(QStringLiteral("after-full.wmv")));
}

// On a PipeWire desktop, during one recording the camera is pulled out and
// put back (its publisher killed, a new one of the same name), and then the
// PipeWire daemon is killed and started again: the recording goes on through
// all of it, and when the window is closed the program ends cleanly (the
// PipeWire provider that lost its daemon stays in the process to its end),
// its file finished and read through.
TEST(Reliability, ARecordingThroughAReplugAndADaemonRestartEndsCleanly)
{
    PipeWireSession session;
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    const QString camera = QStringLiteral("Integrated Camera"), microphone = QStringLiteral("Built-in Microphone");
    const PipeWireSession::Node cameraNode = session.AddCamera(camera);
    const PipeWireSession::Node microphoneNode = session.AddMicrophone(microphone);
    ASSERT_TRUE(cameraNode && microphoneNode) << session.Error().toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replugged.wmv"));
    ProgramProcess program(QStringLiteral(KX_RECORDING_CHILD), path, QProcessEnvironment::systemEnvironment(),
                           {QStringLiteral("--camera"), camera, QStringLiteral("--microphone"), microphone,
                            QStringLiteral("--steps")});
    const QStringList steps = program.AnswerSteps();
    ASSERT_FALSE(steps.isEmpty());
    ASSERT_EQ(steps.last(), QStringLiteral("recording")) << steps.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(WaitForGrowth(path, 64 * 1024));
    // The file grows by the sound and the repeated picture while the camera
    // is away, and by the camera's picture again once it is back.
    ASSERT_TRUE(session.Pull(cameraNode)) << session.Error().toStdString();
    ASSERT_TRUE(WaitForGrowth(path, 8 * 1024)) << "the recording stopped with the camera";
    ASSERT_TRUE(session.Replug(cameraNode)) << session.Error().toStdString();
    ASSERT_TRUE(WaitForGrowth(path, 96 * 1024)) << "the file stopped growing after the return";
    ASSERT_TRUE(session.KillDaemon()) << session.Error().toStdString();
    ASSERT_TRUE(WaitForGrowth(path, 4 * 1024)) << "the recording stopped with the daemon";
    ASSERT_TRUE(session.RestartDaemons() && session.Replug(cameraNode) && session.Replug(microphoneNode))
        << session.Error().toStdString();
    ASSERT_TRUE(WaitForGrowth(path, 96 * 1024)) << "the file stopped growing after the restart";
    program.Send("close");
    EXPECT_EQ(program.WaitForExit(), 0) << "the program did not end cleanly (-1: a signal ended it)";
    EXPECT_TRUE(ReadBackDurations(path).Whole());
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    EXPECT_GT(GstreamerDecodedFrames(path), 0);
}

// On a PipeWire desktop (camera through PipeWire, microphone through
// PulseAudio), the program is closed after a recording again and again: it
// ends cleanly every time, with its file finished. GStreamer's PipeWire
// provider is started and stopped with each run.
TEST(Reliability, ClosingAfterARecordingThroughPipeWireEndsCleanlyEveryTime)
{
    PipeWireSession session;
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    const QString camera = QStringLiteral("Integrated Camera"), microphone = QStringLiteral("Built-in Microphone");
    ASSERT_TRUE(session.AddCamera(camera)) << session.Error().toStdString();
    ASSERT_TRUE(session.AddMicrophone(microphone)) << session.Error().toStdString();
    QTemporaryDir dir;
    constexpr int kRuns = 20;
    int clean = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const QString path = dir.filePath(QStringLiteral("closed-%1.wmv").arg(run));
        std::unique_ptr<ProgramProcess> program;
        ASSERT_NO_FATAL_FAILURE(StartRecordingProgram(program, path, camera, microphone));
        // A second or two of picture and sound in the file, then the window is closed.
        ASSERT_TRUE(WaitForGrowth(path, 64 * 1024));
        program->Send("close");
        const int code = program->WaitForExit();
        EXPECT_EQ(code, 0) << "the program did not end cleanly (-1: a signal ended it)";
        EXPECT_TRUE(ReadBackDurations(path).Whole());
        clean += code == 0 ? 1 : 0;
    }
    EXPECT_EQ(clean, kRuns);
}

namespace {
struct FreezeStack {
    const char* name;
    bool pulse;  // the microphone through PulseAudio (pipewire-pulse runs), else through PipeWire
};

std::string FreezeStackName(const ::testing::TestParamInfo<FreezeStack>& info)
{
    return info.param.name;
}

class ProgramFreeze : public ::testing::TestWithParam<FreezeStack> {};
}  // namespace

// The whole program is stopped for 5 s in the middle of a take (SIGSTOP,
// then SIGCONT, as a suspended laptop or a swap storm stops it), the camera
// through PipeWire and the microphone through PulseAudio or PipeWire: the
// sound has no hole, the gap is filled in and said, and after it every white
// square has its beep, in sync as a device that comes back is
// (DeviceHangTest.cpp).
TEST_P(ProgramFreeze, TheSoundStaysWholeAndInStep)
{
    PipeWireSession session({true, GetParam().pulse});
    ASSERT_TRUE(session.Started()) << session.Error().toStdString();
    const QString camera = QStringLiteral("Integrated Camera"), microphone = QStringLiteral("Built-in Microphone");
    ASSERT_TRUE(session.AddCamera(camera)) << session.Error().toStdString();
    ASSERT_TRUE(session.AddMicrophone(microphone)) << session.Error().toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frozen.wmv"));
    std::unique_ptr<ProgramProcess> owned;
    ASSERT_NO_FATAL_FAILURE(StartRecordingProgram(owned, path, camera, microphone));
    ProgramProcess& program = *owned;
    // A few seconds of picture and sound in the file, the freeze, and some
    // seconds more after it, once the program has caught up with what came
    // meanwhile (the file grows by some 30 KB a second of camera and sound).
    ASSERT_TRUE(WaitForGrowth(path, 100 * 1024));
    program.Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the freeze itself: the program can do nothing
    program.Signal(SIGCONT);
    ASSERT_TRUE(WaitForGrowth(path, 400 * 1024));
    ASSERT_TRUE(program.Stop());
    const QStringList said = program.StatusLines();
    program.Send("close");
    EXPECT_EQ(program.WaitForExit(), 0);

    // Said: the gap, while it was filled in, and in the summary.
    EXPECT_TRUE(said.contains(QStringLiteral("オーディオデバイスから音声が届いていません: %1 (録画は続いています)").arg(microphone)))
        << said.join(QLatin1Char('|')).toStdString();
    const qsizetype stop = said.lastIndexOf(QStringLiteral("録画停止"));
    ASSERT_TRUE(stop >= 0 && stop + 1 < said.size()) << said.join(QLatin1Char('|')).toStdString();
    const auto summary = ParseRecordingSummary(said[stop + 1]);
    ASSERT_TRUE(summary) << said[stop + 1].toStdString();
    EXPECT_GE(summary->soundGap, 4.0) << said[stop + 1].toStdString();

    // The sound without a hole, and both readers through the file.
    const PacketTotals audio = StreamPacketTotals(path, QStringLiteral("audio"));
    EXPECT_LT(audio.longestHole, 0.1) << "a hole of " << audio.longestHole << " s at " << audio.longestHoleAt << " s";
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());
    const ReadBack file = ReadBackDurations(path);
    EXPECT_TRUE(file.Whole());
    EXPECT_GE(file.packetsEnd, 14.0);

    // The beep against the square, before the freeze and in the last seconds after it.
    const SyncMarks marks = ReadSyncMarks(path);
    auto offsets = [&](double from, double to) {
        SyncMarks part;
        std::copy_if(marks.squares.begin(), marks.squares.end(), std::back_inserter(part.squares),
                     [&](double t) { return t > from && t < to; });
        part.beeps = marks.beeps;
        const std::vector<double> found = BeepsAgainstSquares(part);
        EXPECT_EQ(found.size(), part.squares.size()) << "white squares without a beep between " << from << " and " << to << " s";
        return found;
    };
    const std::vector<double> before = offsets(0.5, 2.5);
    const std::vector<double> after = offsets(file.packetsEnd - 4.5, file.packetsEnd - 0.5);
    ASSERT_FALSE(before.empty());
    ASSERT_GE(after.size(), 2u);
    std::cout << "[ measured ] " << GetParam().name << ": " << file.packetsEnd << " s (ffmpeg "
              << file.ffmpeg.value_or(-1) << " s, GStreamer " << file.gstreamer.value_or(-1) << " s), hole "
              << audio.longestHole << " s, sound filled in " << summary->soundGap
              << " s; beep against square before " << before.front() << " s, after";
    for (double offset : after) {
        std::cout << " " << offset;
        EXPECT_LT(std::abs(offset), GetParam().pulse ? 0.1 : 0.15) << "beep against square: " << offset << " s";
    }
    std::cout << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Stacks, ProgramFreeze,
                         ::testing::Values(FreezeStack{"MicrophoneThroughPulseAudio", true},
                                           FreezeStack{"MicrophoneThroughPipeWire", false}),
                         FreezeStackName);
