// SPDX-License-Identifier: GPL-3.0-or-later
// `kestrova --repair FILE` run as its own process, with no display.
#include "tests/asffile/AsfRecordings.h"
#include "tests/support/MediaProbe.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome RunRepair(const QString& path)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KX_KESTROVA), {QStringLiteral("--repair"), path});
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

TEST(RepairCommand, RepairsACutRecording)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() * 2 / 3 + 7));

    const Outcome outcome = RunRepair(path);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QRegularExpression line(QStringLiteral("^(.*): (\\d+\\.\\d) s \\(repaired\\)\\n$"));
    const auto match = line.match(outcome.out);
    ASSERT_TRUE(match.hasMatch()) << outcome.out.toStdString();
    EXPECT_EQ(match.captured(1), path);
    const ReadBack read = ReadBackDurations(path);
    EXPECT_TRUE(read.Whole(1.0));
    EXPECT_NEAR(match.captured(2).toDouble(), read.packetsEnd, 1.0);

    // Run again, the file is whole and stays as it is.
    const QByteArray repaired = FileBytes(path);
    const Outcome again = RunRepair(path);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.endsWith(QStringLiteral(" s (already whole)\n"))) << again.out.toStdString();
    EXPECT_TRUE(FileBytes(path) == repaired);
}

TEST(RepairCommand, RefusesAFileThatIsNotAsf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    const QByteArray text("these are not the packets you are looking for\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();

    const Outcome outcome = RunRepair(path);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.out.isEmpty()) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.err.startsWith(path + QStringLiteral(": "))) << outcome.err.toStdString();
    EXPECT_EQ(FileBytes(path), text);
}

TEST(RepairCommand, LeavesAFileThatARecordingStillWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recording.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() / 2 + 7));
    const QByteArray before = FileBytes(path);
    // The lock a recording holds on its file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    const Outcome outcome = RunRepair(path);
    ::close(fd);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("a recording is being written into it"))) << outcome.err.toStdString();
    EXPECT_TRUE(FileBytes(path) == before);
}

}  // namespace
