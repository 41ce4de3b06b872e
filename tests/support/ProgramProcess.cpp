// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ProgramProcess.h"

#include <QTest>
#include <csignal>

ProgramProcess::ProgramProcess(const QString& program, const QString& file, const QProcessEnvironment& environment,
                               const QStringList& options, const QString& errorFile)
{
    process_.setProcessEnvironment(environment);
    if (errorFile.isEmpty())
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        process_.setStandardErrorFile(errorFile);
    process_.start(program, QStringList{file} + options);
}

ProgramProcess::~ProgramProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

QString ProgramProcess::NextLine(int boundMs)
{
    const bool said = QTest::qWaitFor(
        [&] {
            process_.waitForReadyRead(20);
            out_ += process_.readAllStandardOutput();
            return out_.contains('\n') || process_.state() == QProcess::NotRunning;
        },
        boundMs);
    const int end = said ? out_.indexOf('\n') : -1;
    if (end < 0)
        return {};
    const QString line = QString::fromLocal8Bit(out_.left(end));
    out_.remove(0, end + 1);
    return line;
}

void ProgramProcess::Send(const QByteArray& line)
{
    process_.write(line + '\n');
    process_.waitForBytesWritten(10000);
}

void ProgramProcess::Signal(int signal)
{
    ::kill(pid_t(process_.processId()), signal);
}

int ProgramProcess::WaitForExit()
{
    if (!process_.waitForFinished(60000))
        return -2;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QStringList ProgramProcess::AnswerSteps(const std::function<void(const QString&)>& atEach)
{
    QStringList said;
    for (QString line = NextLine(); !line.isEmpty(); line = NextLine()) {
        if (!line.startsWith(QLatin1String("shown "))) {
            said << line;
            break;
        }
        said << line.mid(6);
        if (atEach)
            atEach(said.last());
        Send("next");
    }
    return said;
}

bool ProgramProcess::Stop()
{
    Send("stop");
    return NextLine() == QLatin1String("stopped");
}

QStringList ProgramProcess::LinesUntilEnd(const QByteArray& command)
{
    Send(command);
    QStringList lines;
    for (QString line = NextLine(); !line.isEmpty() && line != QLatin1String("end"); line = NextLine())
        lines << line;
    return lines;
}

QStringList ProgramProcess::MappedFiles()
{
    return LinesUntilEnd("files");
}

QStringList ProgramProcess::StatusLines()
{
    return LinesUntilEnd("status");
}
