// SPDX-License-Identifier: GPL-3.0-or-later
// Recording after recording in one run: whatever a start opens (device
// lists, device sources and their sound-server connections, pipelines and
// their buses, the file) is closed again by the stop and the next start, so
// the open files and the memory of the process stay where they were.
#include "capture/SessionProbe.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/FilterGraph.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PipeWireSession.h"
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The process's open file descriptors, by what they refer to. Objects that
// differ by inode only ("pipe:[123]", "socket:[456]") are counted by kind;
// anonymous ones keep their kind ("anon_inode:[eventfd]").
std::map<std::string, int> OpenFiles()
{
    std::map<std::string, int> files;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        char link[4096];
        const ssize_t size = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link);
        std::string target = size > 0 ? std::string(link, size_t(size)) : std::string("?");
        const size_t inode = target.find(":[");
        if (inode != std::string::npos && inode + 2 < target.size() &&
            std::isdigit(static_cast<unsigned char>(target[inode + 2])))
            target.resize(inode);
        ++files[target];
    }
    return files;
}

int Count(const std::map<std::string, int>& files)
{
    int n = 0;
    for (const auto& entry : files)
        n += entry.second;
    return n;
}

// What is open after that was not before, for a failure's message.
std::string Added(const std::map<std::string, int>& before, const std::map<std::string, int>& after)
{
    std::string out;
    for (const auto& [target, count] : after) {
        const auto was = before.find(target);
        const int more = count - (was == before.end() ? 0 : was->second);
        if (more > 0)
            out += "\n  +" + std::to_string(more) + " " + target;
    }
    return out;
}

// The resident memory of the process in KiB, once the allocator has handed
// back the free memory it keeps: what the process holds, not how the
// allocator's arenas happen to be cut up after the streaming threads' frames.
long ResidentKiB()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The program's windows on a device session of its own, recorded from again
// and again.
struct StartCycles {
    explicit StartCycles(PipeWireSession::Options options)
    {
        // Frames (600 KB a picture) always get memory of their own that goes
        // back when they are freed: otherwise glibc raises its threshold at
        // the first such free and serves later frames from the arenas, whose
        // resident size then depends on how each run happened to cut them up.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        session = std::make_unique<PipeWireSession>(options);
    }

    // One recording through the main window: start, a few preview frames,
    // stop. False when it did not record (the failures are recorded).
    bool RecordOnce(const QString& camera, const QString& microphone, const QString& path)
    {
        AnswerStart(watcher, {camera, 0, microphone, 0, path});
        w.B_Start->click();
        const bool running = SessionProbe(w.Session()).GraphRunning();
        EXPECT_TRUE(running) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
        if (!running)
            return false;
        const bool streamed = WaitForPreviewFrames(w, 5);
        EXPECT_TRUE(streamed) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        EXPECT_TRUE(Idle(w));
        EXPECT_FALSE(SessionProbe(w.Session()).GraphActive());
        return streamed && Idle(w) && !SessionProbe(w.Session()).GraphActive();
    }

    // Records `warmUp` times (what the first recordings load and cache for
    // good), then `cycles` times, each into a file removed afterwards (the
    // save dialog lists the folder), and checks that the cycles left no more
    // than fdSlack more files open and the memory within slackKiB; then the
    // program still records a whole file.
    void ExpectFlat(const QString& camera, const QString& microphone, int warmUp, int cycles, int fdSlack,
                    long slackKiB)
    {
        const QString path = dir.filePath(QStringLiteral("cycle.wmv"));
        for (int i = 0; i < warmUp; ++i) {
            ASSERT_TRUE(RecordOnce(camera, microphone, path)) << "warm-up " << i;
            ASSERT_TRUE(QFile::remove(path));
        }
        const std::map<std::string, int> filesBefore = OpenFiles();
        const long rssBefore = ResidentKiB();
        ASSERT_GT(rssBefore, 0);
        for (int i = 0; i < cycles; ++i) {
            ASSERT_TRUE(RecordOnce(camera, microphone, path)) << "cycle " << i;
            ASSERT_TRUE(QFile::remove(path));
        }
        // A sound server lets go of a stream's memory and events a moment
        // after the stream is gone: the count has a while to come back.
        std::map<std::string, int> filesAfter = OpenFiles();
        const bool settled =
            QTest::qWaitFor([&] { return Count(filesAfter = OpenFiles()) <= Count(filesBefore) + fdSlack; }, 10000);
        const long rssAfter = ResidentKiB();
        std::cout << "[ figures  ] " << cycles << " recordings: open files " << Count(filesBefore) << " -> "
                  << Count(filesAfter) << ", VmRSS " << rssBefore << " -> " << rssAfter << " KiB" << std::endl;
        EXPECT_TRUE(settled) << "left open:" << Added(filesBefore, filesAfter);
        EXPECT_LE(rssAfter - rssBefore, slackKiB) << "VmRSS " << rssBefore << " -> " << rssAfter << " KiB";
        EXPECT_TRUE(watcher.BoxTexts().isEmpty()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();

        const QString last = dir.filePath(QStringLiteral("after.wmv"));
        ASSERT_TRUE(RecordOnce(camera, microphone, last));
        const ReadBack read = ReadBackDurations(last);
        EXPECT_TRUE(read.Whole()) << "ffmpeg " << read.ffmpeg.value_or(-1) << " s, GStreamer "
                                  << read.gstreamer.value_or(-1) << " s, packets end at " << read.packetsEnd << " s";
    }

    std::unique_ptr<PipeWireSession> session;
    ModalWatcher watcher;  // declared before the windows: it also answers their teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    QTemporaryDir dir;
};

}  // namespace

// A machine without a sound server: the PulseAudio provider cannot start
// (and the PipeWire provider finds no daemon); the synthetic devices record.
TEST(Reliability, FiftyStartsLeaveOpenFilesAndMemoryFlat)
{
    // The program watches the devices of the session it first saw for the
    // rest of the process; each of these tests brings its own session.
    if (DeviceWatch::HasInstance())
        GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
    StartCycles program(PipeWireSession::Options{false, false});
    program.ExpectFlat(kTestCamera, kTestMicrophone, 3, 50, 0, 4 * 1024);
}

// A desktop's device stack: the PipeWire camera and the PulseAudio
// microphone, each start with its own pipewiresrc and pulsesrc.
TEST(Reliability, StartsThroughPipeWireLeaveOpenFilesAndMemoryFlat)
{
    // The program watches the devices of the session it first saw for the
    // rest of the process; each of these tests brings its own session.
    if (DeviceWatch::HasInstance())
        GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
    StartCycles program(PipeWireSession::Options{});
    ASSERT_TRUE(program.session->Started()) << program.session->Error().toStdString();
    const PipeWireSession::Node camera = program.session->AddCamera(QStringLiteral("Integrated Camera"));
    ASSERT_TRUE(camera) << program.session->Error().toStdString();
    const PipeWireSession::Node microphone = program.session->AddMicrophone(QStringLiteral("Built-in Microphone"));
    ASSERT_TRUE(microphone) << program.session->Error().toStdString();
    // Now and then, on a loaded machine, the PipeWire client (0.3.65) keeps
    // an eventfd after a stream has ended (up to 3 in 50 recordings here);
    // what a start itself opened and left would show 50 times over.
    program.ExpectFlat(camera.description, microphone.description, 3, 50, 5, 4 * 1024);
}
