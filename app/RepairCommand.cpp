#include "app/RepairCommand.h"

#include "asffile/AsfRepair.h"
#include "base/FileLock.h"

#include <QString>
#include <cstdio>
#include <cstring>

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
    // unfinished, and is left alone. The lock is held while repairing.
    const FileLock lock(path);
    if (lock.Busy()) {
        std::fprintf(stderr, "%s: a recording is being written into it\n", argv[2]);
        return 1;
    }
    const AsfRepairResult result = RepairAsfFile(path);
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", argv[2], result.error.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s: %.1f s (%s)\n", argv[2], result.seconds, result.changed ? "repaired" : "already whole");
    return 0;
}
