// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RepairCommand.h"

#include "asffile/AsfRepair.h"
#include "base/FileLock.h"
#include "base/LogCategories.h"
#include "capture/StatusText.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// For the tests: with KESTROVA_TEST_PAUSE_BEFORE_WRITING=1 the repair says
// "paused before writing" on stdout just before its last look at the path
// ahead of the first write, and goes on once a line comes on stdin.
std::function<void()> PauseForTests()
{
    const char* pause = std::getenv("KESTROVA_TEST_PAUSE_BEFORE_WRITING");
    if (!pause || std::strcmp(pause, "1") != 0)
        return {};
    return [] {
        std::fputs("paused before writing\n", stdout);
        std::fflush(stdout);
        char line[16];
        (void)std::fgets(line, sizeof line, stdin);
    };
}

QString DoneText(bool changed, double seconds)
{
    return (changed ? QStringLiteral("修復しました (%1 秒)") : QStringLiteral("修復の必要はありません (%1 秒)"))
        .arg(seconds, 0, 'f', 1);
}

// "FILE: what happened": the path as it was given, byte for byte.
void Say(std::FILE* to, const char* file, const QString& what)
{
    std::fprintf(to, "%s: %s\n", file, what.toUtf8().constData());
}

// The file was left as it was: the user reads why, the log the system's words.
int Refuse(const char* file, const QString& path, const QString& why, const QString& english)
{
    qCWarning(lcRecording).noquote() << QStringLiteral("%1 not repaired: %2").arg(path, english);
    Say(stderr, file, QStringLiteral("修復できませんでした (%1)").arg(why));
    return 1;
}

}  // namespace

std::optional<int> RunRepairCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--repair") != 0)
        return std::nullopt;
    if (argc != 3) {
        std::fputs("使い方: kestrova --repair FILE\n", stderr);
        return 1;
    }
    const char* file = argv[2];
    const QString path = QString::fromLocal8Bit(file);
    // A recording still writes into a file it holds locked: that file is not
    // unfinished, and is left alone. The lock is held while repairing, and
    // the repair reads and writes through the descriptor that holds it.
    const FileLock lock(path);
    if (!lock.Held())
        return Refuse(file, path, lock.Busy() ? QStringLiteral("録画中のファイルです") : UnopenedFileReason(lock.Why()),
                      lock.Error());
    const AsfRepairResult result = RepairAsfFile(lock.Descriptor(), path, PauseForTests());
    if (!result.ok)
        return Refuse(file, path, RepairFailureReason(result.failure), result.error);
    qCInfo(lcRecording).noquote() << QStringLiteral("%1: %2 s (%3)")
                                         .arg(path)
                                         .arg(result.seconds, 0, 'f', 1)
                                         .arg(result.changed ? QStringLiteral("repaired") : QStringLiteral("already whole"));
    Say(stdout, file, DoneText(result.changed, result.seconds));
    return 0;
}
