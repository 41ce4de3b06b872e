// SPDX-License-Identifier: GPL-3.0-or-later
// The fuzz target's check (fuzz/RepairCheck.h) over its seed corpus, made
// here from short real recordings: whole, cut, made small, and the crafted
// files of RepairSafetyTest that fit in memory. With KESTROVA_FUZZ_CORPUS=DIR
// the seeds are written there as well (scripts/fuzz.sh starts from them).
#include "asffile/AsfRepair.h"
#include "fuzz/RepairCheck.h"
#include "tests/asffile/AsfRecordings.h"
#include "tests/asffile/CraftedFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Seed = std::pair<QString, QByteArray>;

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// `bytes` as the repair leaves them.
QByteArray Repaired(const QString& dir, const QByteArray& bytes) {
    const QString path = QDir(dir).filePath(QStringLiteral("repairing.wmv"));
    if (!WriteFile(path, bytes) || !RepairAsfFile(path).ok)
        return {};
    return FileBytes(path);
}

std::vector<Seed> Seeds(const QString& dir) {
    const QByteArray finished = FileBytes(Recording(RecordingKind::Finished));
    const QByteArray unfinished = FileBytes(Recording(RecordingKind::Unfinished));
    const QByteArray jump = FileBytes(Recording(RecordingKind::TimestampJump));
    const auto h = crafted::HeaderOf(finished);
    const auto u = crafted::HeaderOf(unfinished);
    if (!h || !u)
        return {};
    // Six packets with their index: small enough for many runs a second.
    const QByteArray small = Repaired(dir, crafted::Prefix(finished, *h, 6));
    const auto s = crafted::HeaderOf(small);
    if (!s)
        return {};
    const int video = h->VideoStreams().empty() ? 1 : h->VideoStreams().front();
    std::vector<Seed> seeds = {
        {"finished", finished},
        {"unfinished", unfinished},
        {"timestamp-jump", jump},
        {"small-finished", small},
        {"small-unfinished", unfinished.left(int(u->PacketsStart() + 6 * qint64(u->packetSize) + 1000))},
        {"small-cut-in-index", small.left(small.size() - 20)},
        {"header-only", crafted::Prefix(finished, *h, 0)},
        {"count-2-62", crafted::WithPacketCount(small, *s, 1ull << 62)},
        {"packet-size-1-gib", crafted::WithPacketSize(small, *s, 1u << 30)},
        {"index-claiming-64-gib", small + crafted::SimpleIndexHead(64ull << 30)},
        // What the fuzzer found: the header declaration read such an object's
        // fields past its end.
        {"short-stream-properties", crafted::WithShortStreamObject(small, *s)},
        {"empty-sub-payloads",
         crafted::Prefix(crafted::WithPacketCount(small, *s, 1), *s, 0) +
             crafted::EmptySubPayloadsHead(video, s->packetSize).leftJustified(int(s->packetSize), '\0')},
    };
    if (const auto many = crafted::ManyStreams(small, *s))
        seeds.push_back({"127-streams-far-key-frames", *many});
    return seeds;
}

TEST(RepairFuzzTarget, HoldsOverTheSeedCorpus) {
    QTemporaryDir dir;
    const std::vector<Seed> seeds = Seeds(dir.path());
    ASSERT_GE(seeds.size(), 13u);
    const QString corpus = qEnvironmentVariable("KESTROVA_FUZZ_CORPUS");
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_FALSE(bytes.isEmpty());
        if (!corpus.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(corpus) && WriteFile(QDir(corpus).filePath(name), bytes));
        }
        repaircheck::RunParsers(bytes);
        const QString path = QDir(dir.path()).filePath(name + QStringLiteral(".wmv"));
        ASSERT_TRUE(WriteFile(path, bytes));
        EXPECT_EQ(repaircheck::CheckRepair(path).toStdString(), "");
    }
}

}  // namespace
