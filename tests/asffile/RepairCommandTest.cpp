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

Outcome RunRepair(const QStringList& files)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KX_KESTROVA), QStringList{QStringLiteral("--repair")} + files);
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

TEST(RepairCommand, RepairsACutRecording)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() * 2 / 3 + 7));

    const Outcome outcome = RunRepair({path});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const QRegularExpression line(QStringLiteral("^(.*): 修復しました \\((\\d+\\.\\d) 秒\\)\\n$"));
    const auto match = line.match(outcome.out);
    ASSERT_TRUE(match.hasMatch()) << outcome.out.toStdString();
    EXPECT_EQ(match.captured(1), path);
    const ReadBack read = ReadBackDurations(path);
    EXPECT_TRUE(read.Whole(1.0));
    EXPECT_NEAR(match.captured(2).toDouble(), read.packetsEnd, 1.0);

    // Run again, the file is whole and stays as it is.
    const QByteArray repaired = FileBytes(path);
    const Outcome again = RunRepair({path});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, QStringLiteral("%1: 修復の必要はありません (%2 秒)\n").arg(path, match.captured(2)));
    EXPECT_TRUE(FileBytes(path) == repaired);
}

// What the command says, in Japanese, and its exit code as the manual page
// gives it (0: repaired or whole, 1: left as it was); the English reason of a
// refusal goes to the log.
TEST(RepairCommand, SaysWhatItDidInJapaneseWithTheManualsExitCodes)
{
    QTemporaryDir dir;
    const QString whole = dir.filePath(QStringLiteral("whole.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Finished, whole));
    const QString cut = dir.filePath(QStringLiteral("cut.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Unfinished, cut));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QByteArray notes("these are not the packets you are looking for\n");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    const QString missing = dir.filePath(QStringLiteral("gone.wmv"));
    const struct {
        QStringList arguments;
        int code;
        const char* out;  // the whole of stdout, after "FILE: "; seconds as "N"
        const char* err;  // the last line of stderr, after "FILE: "
        const char* log;  // a part of stderr: the English reason
    } cases[] = {
        {{whole}, 0, "修復の必要はありません (N 秒)", "", ""},
        {{cut}, 0, "修復しました (N 秒)", "", ""},
        {{text}, 1, "", "修復できませんでした (修復できる録画ファイルではありません)", "not repaired: "},
        {{missing}, 1, "", "修復できませんでした (ファイルがありません)", "not repaired: "},
        {{}, 1, "", "使い方: kestrova --repair FILE", ""},
        {{whole, cut}, 1, "", "使い方: kestrova --repair FILE", ""},
    };
    const QRegularExpression seconds(QStringLiteral("\\(\\d+\\.\\d 秒\\)"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = RunRepair(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.code);
        const QString file = c.arguments.size() == 1 ? c.arguments.first() + QStringLiteral(": ") : QString();
        QString out = outcome.out;
        out.replace(seconds, QStringLiteral("(N 秒)"));
        EXPECT_EQ(out, *c.out ? file + QString::fromUtf8(c.out) + QLatin1Char('\n') : QString());
        // The user's line comes last, after the log's.
        EXPECT_TRUE(outcome.err.endsWith(*c.err ? file + QString::fromUtf8(c.err) + QLatin1Char('\n') : QString()))
            << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(QString::fromUtf8(c.log))) << outcome.err.toStdString();
        if (!*c.err) {
            EXPECT_TRUE(outcome.err.isEmpty()) << outcome.err.toStdString();
        }
    }
    EXPECT_EQ(FileBytes(text), notes);
    EXPECT_FALSE(QFile::exists(missing));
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

    const Outcome outcome = RunRepair({path});
    ::close(fd);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.endsWith(path + QStringLiteral(": 修復できませんでした (録画中のファイルです)\n")))
        << outcome.err.toStdString();
    // The English reason, in the log.
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("a recording is being written into it"))) << outcome.err.toStdString();
    EXPECT_TRUE(FileBytes(path) == before);
}

}  // namespace
