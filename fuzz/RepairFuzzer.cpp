// SPDX-License-Identifier: GPL-3.0-or-later
// The libFuzzer target: each input is a whole file, repaired in a file of its
// own (on /dev/shm where there is one) and checked (RepairCheck.h); any
// finding aborts, and the sanitizers catch the rest. Run by scripts/fuzz.sh.
#include "fuzz/RepairCheck.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString& ScratchFile() {
    static const QString path = [] {
        const QString dir = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        return QStringLiteral("%1/kestrova-fuzz-%2.wmv").arg(dir).arg(::getpid());
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    repaircheck::RunParsers(bytes);
    QFile file(ScratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    const QString fault = repaircheck::CheckRepair(ScratchFile());
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "repair check failed: %s\n", fault.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
