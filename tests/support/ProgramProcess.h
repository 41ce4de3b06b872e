// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program as its own process (tests/app/RecordingChild.cpp), recording
// into a file: a test waits for what it says, sends it commands, signals it
// and waits for its end. Waits are bounded.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

class ProgramProcess {
public:
    // `options`: the child's options after the file (--steps, --camera, ...).
    // Its standard error goes to the test's, or into `errorFile`.
    ProgramProcess(const QString& program, const QString& file,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                   const QStringList& options = {}, const QString& errorFile = {});
    ~ProgramProcess();

    // The next line it prints (without its end), or "" when none came
    // within the bound or it ended.
    QString NextLine(int boundMs = 60000);
    // Waits until it says it records.
    bool WaitUntilRecording() { return NextLine() == QLatin1String("recording"); }
    void Send(const QByteArray& line);
    void Signal(int signal);
    // The exit code, -1 when a signal ended it, -2 when it did not end.
    int WaitForExit();

    // With --steps: answers each of its modal windows, after `atEach` was
    // called with the window's class, until it says whether it records. The
    // classes of the windows in order, then "recording" (or what it said).
    QStringList AnswerSteps(const std::function<void(const QString& window)>& atEach = {});
    // With --steps, while it records: presses Stop; true once the file is finished.
    bool Stop();
    // With --steps: the files mapped into the process.
    QStringList MappedFiles();
    // With --steps: its status log.
    QStringList StatusLines();

private:
    // Sends `command` and returns the lines it answers with, up to "end".
    QStringList LinesUntilEnd(const QByteArray& command);

    QProcess process_;
    QByteArray out_;
};
