// SPDX-License-Identifier: GPL-3.0-or-later
// The log a user attaches to a bug report: silent while all goes well unless
// it is turned on, then every step of a recording; errors always, with the
// framework's own debug text.
#include "capture/RecordingSession.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/LogCapture.h"
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// One session opens the test devices twice: first under the default rules, where no line may come
// out, then with the info lines on for a short recording whose log is matched step by step. It
// drives RecordingSession without the main window, so there are no dialogs to answer.
TEST(RecordingLog, IsSilentByDefaultAndTellsARecordingsLifeWhenTurnedOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logged.wmv"));
    // Used under both captures. Declared after the folder, so it is destroyed first and the folder
    // is still there until the session is gone.
    RecordingSession session;
    {
        // The inner block ends this capture before the one with info lines begins, so the check
        // for silence covers only the stretch under the default rules.
        LogCapture defaults{QString()};
        RecordingPlan plan;
        ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan));
        // Lets the devices go so that the second open repeats the whole listing and opening; the
        // first steps expected below come from that second pass.
        session.Release();
        EXPECT_TRUE(defaults.Lines().empty()) << defaults.Dump().toStdString();
    }

    LogCapture log(QStringLiteral("kestrova.*.info=true"));
    RecordingPlan plan;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan));
    plan.file = path;
    // Connected before Start so that the signal cannot be missed; the spy also keeps its argument,
    // from which the figures are read.
    QSignalSpy finished(&session, &RecordingSession::Finished);
    session.Start(plan);
    // The trailing newline tells the line that lists the graph from the plain "graph running" one.
    // Stopping before it came could leave that step out of the log.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Find(QStringLiteral("kestrova.graph"), QStringLiteral("graph running:\n")) >= 0; },
                                20000))
        << log.Dump().toStdString();
    session.Stop();
    // Stop returns before the file is finished, so the event loop has to run until the signal
    // comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    const RecordingResult figures = finished.first().first().value<RecordingResult>();
    ASSERT_TRUE(figures.known);

    // Each step, in the order it happened.
    const QString devices = QStringLiteral("kestrova.devices"), recording = QStringLiteral("kestrova.recording"),
                  graph = QStringLiteral("kestrova.graph"), writer = QStringLiteral("kestrova.writer");
    const QString frames = QString::number(figures.frames);
    const std::vector<std::pair<QString, QString>> steps = {
        {devices, QStringLiteral("Video/Source: ")},
        {devices, QStringLiteral(": ") + kTestCamera},
        {devices, QStringLiteral("\"") + kTestCamera + QStringLiteral("\" offers ")},
        {devices, QStringLiteral("\"") + kTestMicrophone + QStringLiteral("\" offers ")},
        {devices, QStringLiteral("AudioFilter: opened \"") + kTestMicrophone},
        {recording, QStringLiteral("camera \"") + kTestCamera + QStringLiteral("\": ")},
        {recording, QStringLiteral("microphone \"") + kTestMicrophone + QStringLiteral("\": ")},
        {writer, QStringLiteral("writing ") + path + QStringLiteral(": video 640x480")},
        {graph, QStringLiteral("graph running")},
        {recording, QStringLiteral("recording started: ") + path},
        {graph, QStringLiteral("graph running:\n")},
        {recording, QStringLiteral("stop: ")},
        {writer, QStringLiteral("end of the streams sent")},
        {writer, path + QStringLiteral(" finished: ")},
        {recording, QStringLiteral("recording finished: ") + path + QStringLiteral(", complete, ")},
    };
    int at = 0;
    for (const auto& [category, text] : steps) {
        const int found = log.Find(category, text, at);
        // Fatal, because a miss gives -1, which is no place to search on from.
        ASSERT_GE(found, 0) << "after line " << at << ", no " << category.toStdString() << " line with \""
                            << text.toStdString() << "\":\n"
                            << log.Dump().toStdString();
        // The line found, not the one after it: neighbouring steps, such as the first two, may be
        // pieces of one line. Other lines may lie between steps.
        at = found;
    }

    // The figures logged are the ones the window shows.
    const std::vector<LogLine> lines = log.Lines();
    // For 87 frames this looks for " s, 87 video frames"; the text in front keeps 187 from
    // matching.
    EXPECT_GE(log.Find(writer, QStringLiteral(" s, ") + frames + QStringLiteral(" video frames")), 0)
        << log.Dump().toStdString();
    EXPECT_GE(log.Find(recording, frames + QStringLiteral(" frames, 0 lost")), 0) << log.Dump().toStdString();
    // The graph: every element by its type, every link with its caps.
    const QString built = lines[size_t(log.Find(graph, QStringLiteral("graph running:\n")))].text;
    for (const QString& part : {QStringLiteral("(asfmux)"), QStringLiteral("(kxwmv2enc)"), QStringLiteral("(avenc_wmav2)"),
                                QStringLiteral("(fdsink)"), QStringLiteral("video/x-raw, "),
                                QStringLiteral("audio/x-raw, "), QStringLiteral("video/x-wmv"),
                                QStringLiteral("audio/x-wma"), QStringLiteral("video/x-ms-asf")})
        EXPECT_TRUE(built.contains(part)) << part.toStdString() << " missing from:\n" << built.toStdString();
    // Nothing went wrong, so nothing was logged as a warning.
    for (const LogLine& line : lines)
        EXPECT_NE(line.type, QtWarningMsg) << line.text.toStdString();
}

// Records through the main window with a camera that fails on the way, then checks the one line
// that reports it and the type of every other line.
TEST(RecordingLog, AnErrorIsLoggedWithoutAskingWithTheFrameworksDebugText)
{
    // Made before the windows, so what they log while being built falls under the last check too.
    LogCapture log{QString()};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unplugged.wmv"));
    // Made before the windows and so destroyed after them: it can still answer a box that comes up
    // while they go.
    ModalWatcher watcher;
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    // Queued before the click, which runs the dialogs and returns only once they are answered.
    AnswerStart(watcher, {kUnpluggedCamera, 0, kTestMicrophone, 0, path});
    w.B_Start->click();
    ASSERT_TRUE(w.B_Stop->isEnabled());
    // The camera fails after two seconds of frames.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Find(QStringLiteral("kestrova.graph"), QStringLiteral("error in VideoFilter")) >= 0; },
                                30000))
        << log.Dump().toStdString();
    // The stop must complete after the camera's error too. The lines are copied only afterwards,
    // so whatever the stop logs is checked as well.
    EXPECT_TRUE(ClickStopAndWait(w));

    const std::vector<LogLine> lines = log.Lines();
    // The wait above has already found this line, so the index cannot be -1.
    const LogLine& error = lines[size_t(log.Find(QStringLiteral("kestrova.graph"), QStringLiteral("error in VideoFilter")))];
    EXPECT_EQ(error.type, QtWarningMsg);
    EXPECT_TRUE(error.text.contains(QStringLiteral("Device was unplugged"))) << error.text.toStdString();
    EXPECT_TRUE(error.text.contains(QStringLiteral("debug: ")) &&
                error.text.contains(QStringLiteral("the camera stopped delivering after")))
        << error.text.toStdString();
    // Only warnings come out by default: the steps stay silent.
    for (const LogLine& line : lines)
        EXPECT_EQ(line.type, QtWarningMsg) << line.category.toStdString() << ": " << line.text.toStdString();
}
