// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RepairCommand.h"

#include "asffile/AsfRepair.h"
#include "base/FileLock.h"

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

}  // namespace

std::optional<int> RunRepairCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--repair") != 0)
        return std::nullopt;
    if (argc != 3) {
        std::fputs("usage: kestrova --repair FILE\n", stderr);
        return 1;
    }
    const QString path = QString::fromLocal8Bit(argv[2]);
    // A recording still writes into a file it holds locked: that file is not
    // unfinished, and is left alone. The lock is held while repairing, and
    // the repair reads and writes through the descriptor that holds it.
    const FileLock lock(path);
    if (!lock.Held()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], lock.Error().toLocal8Bit().constData());
        return 1;
    }
    const AsfRepairResult result = RepairAsfFile(lock.Descriptor(), path, PauseForTests());
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], result.error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s: %.1f s (%s)\n", argv[2], result.seconds, result.changed ? "repaired" : "already whole");
    return 0;
}
