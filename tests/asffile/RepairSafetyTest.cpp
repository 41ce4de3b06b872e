// SPDX-License-Identifier: GPL-3.0-or-later
// `kestrova --repair` on files made to break it, each made here from a real
// recording (sparse where a size must be large) and repaired by the program
// as its own process with a cap on its address space. Each is refused, exit
// 1 with the reason and every byte as it was, or (many streams at far
// times) repaired with an index no larger than its packets need. A hang, a
// crash or memory past the cap fails the case.
#include "asffile/AsfIndex.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfRepair.h"
#include "tests/asffile/AsfRecordings.h"
#include "tests/asffile/CraftedFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The repair's address space: the program maps its libraries (Qt, GStreamer)
// in less than 200 MB (it does not start under 150 MB); the rest is room for
// the repair itself, far less than any of these files' declared sizes.
constexpr rlim_t kAddressSpaceCap = 320ull * 1024 * 1024;
constexpr int kBoundMs = 120000;  // a repair that takes longer hangs
constexpr quint64 kGiB = 1024ull * 1024 * 1024;

// What a file is, without reading its holes: kind, device, size, and a hash
// of its data.
struct Snapshot {
    bool exists = false;
    mode_t mode = 0;
    dev_t rdev = 0;
    qint64 size = 0;
    QByteArray data;
    bool operator==(const Snapshot& o) const {
        return exists == o.exists && mode == o.mode && rdev == o.rdev && size == o.size && data == o.data;
    }
};

Snapshot Take(const QString& path) {
    Snapshot s;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.rdev = st.st_rdev;
    s.size = st.st_size;
    if (!S_ISREG(st.st_mode))
        return s;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, '\0');
    for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < st.st_size; at = ::lseek(fd, at, SEEK_DATA)) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        hash.addData(QByteArray::number(qint64(at)));
        while (at < hole) {
            const ssize_t n = ::pread(fd, buffer.data(), size_t(std::min<off_t>(buffer.size(), hole - at)), at);
            if (n <= 0)
                break;
            hash.addData(QByteArrayView(buffer.constData(), n));
            at += n;
        }
    }
    ::close(fd);
    s.data = hash.result();
    return s;
}

struct Outcome {
    int exitCode = -1;  // -1: it crashed or was killed, or did not end in time
    QString out;
    QString err;
};

void CapAddressSpace() {
    const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
    ::setrlimit(RLIMIT_AS, &cap);
}

// Runs `program args` under the cap; with `atPause`, the repair pauses
// before its first write (KESTROVA_TEST_PAUSE_BEFORE_WRITING) and goes on
// once atPause has run.
Outcome RunCapped(const QString& program, const QStringList& args, const std::function<void()>& atPause = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (atPause)
        env.insert(QStringLiteral("KESTROVA_TEST_PAUSE_BEFORE_WRITING"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setChildProcessModifier(CapAddressSpace);
    process.start(program, args);
    Outcome run;
    QByteArray out;
    if (atPause) {
        const bool paused = QTest::qWaitFor(
            [&] {
                process.waitForReadyRead(20);
                out += process.readAllStandardOutput();
                return out.contains('\n') || process.state() == QProcess::NotRunning;
            },
            kBoundMs);
        if (paused && out == "paused before writing\n") {
            out.clear();
            atPause();
        }
        process.write("\n");
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(kBoundMs)) {
        process.kill();
        process.waitForFinished(10000);
        return run;
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(out + process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// What the command prints on stdout when it repaired the file.
bool Repaired(const QString& out) {
    return QRegularExpression(QStringLiteral(": 修復しました \\(\\d+\\.\\d 秒\\)\\n$")).match(out).hasMatch();
}

Outcome RepairCapped(const QString& path, const std::function<void()>& atPause = {}) {
    return RunCapped(QStringLiteral(KX_KESTROVA), {QStringLiteral("--repair"), path}, atPause);
}

bool WriteFile(const QString& path, const QByteArray& bytes, qint64 size = -1) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           (size < 0 || file.resize(size));
}

// The recording and its header, read once.
struct Source {
    QByteArray bytes;
    asf::Header header;
    qint64 dataEnd = 0;
};

const Source& Finished() {
    static const Source source = [] {
        Source s;
        s.bytes = FileBytes(Recording(RecordingKind::Finished));
        if (const auto header = crafted::HeaderOf(s.bytes)) {
            s.header = *header;
            s.dataEnd = header->PacketsStart() + qint64(header->dataTotalPackets) * header->packetSize;
        }
        return s;
    }();
    return source;
}

int VideoStream() {
    const auto video = Finished().header.VideoStreams();
    return video.empty() ? 1 : video.front();
}

// The Simple Index objects after `dataEnd`.
std::vector<asf::SimpleIndexInfo> IndexesOf(const QString& path, qint64 dataEnd) {
    std::vector<asf::SimpleIndexInfo> found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return found;
    if (const auto objects = asf::ReadTrailingObjects(file, dataEnd)) {
        for (const asf::TrailingObject& object : *objects) {
            if (const auto index = asf::ReadSimpleIndex(file, object))
                found.push_back(*index);
        }
    }
    return found;
}

// The repair of the recording cut at the end of its packets, in this
// process: what the 127-stream file is to come to.
struct Plain {
    double seconds = 0;
    asf::SimpleIndexInfo index;
};
Plain PlainRepair(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("plain.wmv"));
    Plain plain;
    if (!WriteFile(path, Finished().bytes.left(int(Finished().dataEnd))))
        return plain;
    plain.seconds = RepairAsfFile(path).seconds;
    const auto indexes = IndexesOf(path, Finished().dataEnd);
    if (indexes.size() == 1)
        plain.index = indexes.front();
    return plain;
}

// A packet boundary of the recording whose end leaves less room in its last
// page than an index takes: cut there, the file needs a new page for its
// index, which a full file system does not have.
qint64 CutNeedingAPage(qint64 indexBytes) {
    const asf::Header& h = Finished().header;
    for (quint64 k = 8; k < h.dataTotalPackets; ++k) {
        const qint64 end = h.PacketsStart() + qint64(k) * h.packetSize;
        if ((4096 - end % 4096) % 4096 < indexBytes)
            return end;
    }
    return -1;
}

enum class Expect { Refused, BoundedIndex };

struct Case {
    const char* name;
    // Makes the file in `dir`; returns its path ("" when it cannot be made).
    std::function<QString(const QString& dir)> make;
    Expect expect = Expect::Refused;
    const char* says = "";  // part of the reason on stderr
    // Swaps the path while the repair is paused before its first write.
    std::function<void(const QString& dir, const QString& path)> atPause = {};
};

QString Make(const QString& dir, const char* name, const QByteArray& bytes, qint64 size = -1) {
    const QString path = QDir(dir).filePath(QLatin1String(name));
    return WriteFile(path, bytes, size) ? path : QString();
}

// A file of one packet of `packetSize` bytes (sparse) that holds a
// compressed payload of empty sub-payloads.
QString MakeEmptySubPayloads(const QString& dir, const char* name, quint32 packetSize) {
    const Source& s = Finished();
    const asf::Header& h = s.header;
    const QByteArray head =
        crafted::Prefix(crafted::WithPacketSize(crafted::WithPacketCount(s.bytes, h, 1), h, packetSize), h, 0);
    return Make(dir, name, head + crafted::EmptySubPayloadsHead(VideoStream(), packetSize),
                h.PacketsStart() + packetSize);
}

// The recording cut in its packets, as a killed program leaves it.
QString MakeCut(const QString& dir) {
    const Source& s = Finished();
    return Make(dir, "cut.wmv",
                s.bytes.left(int(s.header.PacketsStart() + (s.dataEnd - s.header.PacketsStart()) / 2 + 7)));
}

// Moves the file away (the repair holds it open) and puts a link in its place.
void SwapForLink(const QString& path, const QString& target) {
    ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(path + ".moved").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
}

const QByteArray& VictimText() {
    static const QByteArray text = QByteArray("a file of someone else's, not to be written to\n").repeated(2000);
    return text;
}

std::vector<Case> Cases() {
    return {
        {"a FIFO",
         [](const QString& dir) {
             const QString path = QDir(dir).filePath(QStringLiteral("fifo.wmv"));
             return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
         },
         Expect::Refused, "a FIFO"},
        {"a device node like /dev/null",
         [](const QString& dir) {
             const QString path = QDir(dir).filePath(QStringLiteral("null.wmv"));
             // Where no device node can be made here, /dev/null itself.
             return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                        ? path
                        : QStringLiteral("/dev/null");
         },
         Expect::Refused, "a device"},
        {"a directory",
         [](const QString& dir) {
             const QString path = QDir(dir).filePath(QStringLiteral("folder.wmv"));
             return QDir(dir).mkdir(QStringLiteral("folder.wmv")) ? path : QString();
         },
         Expect::Refused, "a directory"},
        {"packet count 2^62",
         [](const QString& dir) {
             const Source& s = Finished();
             const asf::Header& h = s.header;
             return Make(dir, "count.wmv", crafted::WithPacketCount(s.bytes, h, 1ull << 62));
         },
         Expect::Refused, "more than a file can hold"},
        {"packet size 1 GiB (sparse, 4 GiB of packets)",
         [](const QString& dir) {
             const Source& s = Finished();
             const asf::Header& h = s.header;
             return Make(dir, "gib-packets.wmv", crafted::WithPacketSize(s.bytes, h, quint32(kGiB)),
                         h.PacketsStart() + qint64(4 * kGiB));
         },
         Expect::Refused, "data packets of 1073741824 bytes"},
        {"64 GiB trailing index object (sparse)",
         [](const QString& dir) {
             const Source& s = Finished();
             const asf::Header& h = s.header;
             const quint64 size = quint64(s.bytes.size()) + 64 * kGiB;
             return Make(dir, "big-index.wmv",
                         crafted::WithFileSize(s.bytes, h, size) + crafted::SimpleIndexHead(64 * kGiB), qint64(size));
         },
         Expect::Refused, "more than a repair cuts off"},
        {"empty sub-payloads in a 4800-byte packet",
         [](const QString& dir) { return MakeEmptySubPayloads(dir, "empty-4800.wmv", Finished().header.packetSize); },
         Expect::Refused, "no whole data packet"},
        {"empty sub-payloads in a 16 MiB packet (sparse)",
         [](const QString& dir) { return MakeEmptySubPayloads(dir, "empty-16m.wmv", 16 * 1024 * 1024); },
         Expect::Refused, "data packets of 16777216 bytes"},
        {"empty sub-payloads in a 4 GiB packet (sparse)",
         [](const QString& dir) { return MakeEmptySubPayloads(dir, "empty-4g.wmv", 0xfffff000u); }, Expect::Refused,
         "data packets of 4294963200 bytes"},
        {"127 streams, each with a key frame at 0xFFFFFFFF ms",
         [](const QString& dir) {
             const Source& s = Finished();
             const asf::Header& h = s.header;
             const auto many = crafted::ManyStreams(s.bytes, h);
             return many ? Make(dir, "streams.wmv", *many) : QString();
         },
         Expect::BoundedIndex},
        {"the path swapped for a link to another file before the write", MakeCut, Expect::Refused,
         "no longer names the file",
         [](const QString& dir, const QString& path) {
             const QString victim = QDir(dir).filePath(QStringLiteral("victim.txt"));
             ASSERT_TRUE(WriteFile(victim, VictimText()));
             SwapForLink(path, victim);
         }},
        {"the path swapped for a dangling link before the write", MakeCut, Expect::Refused, "no longer names the file",
         [](const QString& dir, const QString& path) {
             SwapForLink(path, QDir(dir).filePath(QStringLiteral("nowhere.wmv")));
         }},
    };
}

// The 127-stream file: repaired, its one real video stream's index what the
// plain recording's repair makes, every other stream's index empty, and the
// far key frames in none of them.
void ExpectBoundedIndex(const QString& dir, const QString& path, const Outcome& run) {
    const Plain plain = PlainRepair(dir);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(Repaired(run.out)) << run.out.toStdString();
    const auto header = crafted::HeaderOf(FileBytes(path));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->streams.size(), 127u);
    const quint64 packets = header->dataTotalPackets;
    const quint64 farPackets = (header->VideoStreams().size() + 62) / 63;  // 63 payloads a packet
    EXPECT_EQ(packets, Finished().header.dataTotalPackets + farPackets) << "every packet is kept";
    EXPECT_NEAR(double(header->playDuration) / 1e7 - double(header->prerollMs) / 1e3, plain.seconds, 0.001);
    const qint64 dataEnd = header->PacketsStart() + qint64(packets) * header->packetSize;
    const auto indexes = IndexesOf(path, dataEnd);
    ASSERT_EQ(indexes.size(), header->VideoStreams().size());
    // asfmux's order: the highest stream first, the recording's own last.
    for (size_t i = 0; i + 1 < indexes.size(); ++i)
        EXPECT_EQ(indexes[i].entries, 0u) << "index " << i;
    EXPECT_EQ(indexes.back().entries, plain.index.entries);
    EXPECT_EQ(indexes.back().intervalHns, plain.index.intervalHns);
    EXPECT_EQ(indexes.back().highestPacket, plain.index.highestPacket);
    const qint64 indexBytes = QFileInfo(path).size() - dataEnd;
    EXPECT_EQ(indexBytes, qint64(indexes.size()) * asf::kSimpleIndexHeaderSize +
                              qint64(plain.index.entries) * asf::kSimpleIndexEntrySize);
    std::cout << "[ measured ] 127 streams: " << indexes.size() << " indexes in " << indexBytes << " bytes, "
              << plain.seconds << " s\n";
}

// The recording cut where its index needs a page, in a tmpfs of its own (a
// private mount namespace) filled up: the repair is refused with the
// system's reason and the file stays as it was; with room again, the next
// repair mends it.
void ExpectFullDiskLeavesTheFile(const QString& dir) {
    const qint64 indexBytes =
        qint64(asf::kSimpleIndexHeaderSize) +
        qint64(IndexesOf(Recording(RecordingKind::Finished), Finished().dataEnd).front().entries) *
            asf::kSimpleIndexEntrySize;
    const qint64 cut = CutNeedingAPage(indexBytes);
    ASSERT_GT(cut, 0) << "no packet boundary leaves less than " << indexBytes << " bytes in its page";
    const QString source = Make(dir, "full-source.wmv", Finished().bytes.left(int(cut)));
    ASSERT_FALSE(source.isEmpty());
    const QString mount = QDir(dir).filePath(QStringLiteral("tmpfs"));
    const QString out = QDir(dir).filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("tmpfs")) && QDir(dir).mkdir(QStringLiteral("out")));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=$5 tmpfs \"$1\" || exit 97\n"
        "cp \"$2\" \"$1/f.wmv\"\n"
        "dd if=/dev/zero of=\"$1/fill\" bs=4096 2>/dev/null\n"
        "\"$4\" --repair \"$1/f.wmv\" >\"$3/out\" 2>\"$3/err\"; echo $? >\"$3/rc\"\n"
        "cp \"$1/f.wmv\" \"$3/after.wmv\"\n"
        "rm -f \"$1/fill\"\n"
        "\"$4\" --repair \"$1/f.wmv\" >\"$3/out2\" 2>\"$3/err2\"; echo $? >\"$3/rc2\"\n");
    QStringList args;
    if (::geteuid() != 0)
        args << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    args << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
         << QStringLiteral("sh") << QStringLiteral("-c") << script << QStringLiteral("sh") << mount << source << out
         << QStringLiteral(KX_KESTROVA) << QString::number(QFileInfo(source).size() + 256 * 1024);
    const Outcome run = RunCapped(QStringLiteral("unshare"), args);
    // Without user namespaces, or in a chroot whose root is no mount point
    // (the namespace cannot be made private there), unshare itself refuses.
    if (run.exitCode != 0 && (::geteuid() != 0 || run.err.startsWith(QLatin1String("unshare:"))))
        GTEST_SKIP() << "no tmpfs of its own can be mounted here: " << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    auto text = [&](const char* name) {
        return QString::fromLocal8Bit(FileBytes(QDir(out).filePath(QLatin1String(name))));
    };
    EXPECT_EQ(text("rc"), QStringLiteral("1\n")) << text("out").toStdString();
    EXPECT_TRUE(text("err").contains(QStringLiteral("No space left on device"))) << text("err").toStdString();
    EXPECT_TRUE(FileBytes(QDir(out).filePath(QStringLiteral("after.wmv"))) == FileBytes(source))
        << "the file is as it was";
    std::cout << "[ measured ] a full file system: " << text("err").trimmed().toStdString()
              << "; with room: " << text("out2").trimmed().toStdString() << "\n";
    EXPECT_EQ(text("rc2"), QStringLiteral("0\n")) << text("err2").toStdString();
    EXPECT_TRUE(Repaired(text("out2"))) << text("out2").toStdString();
}

TEST(RepairSafety, CraftedFilesAreRefusedUntouchedOrBoundedUnderAMemoryCap) {
    ASSERT_FALSE(Finished().bytes.isEmpty());
    ASSERT_GT(Finished().dataEnd, 0);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = c.make(dir.path());
        ASSERT_FALSE(path.isEmpty());
        const Snapshot before = Take(path);
        std::function<void()> atPause;
        if (c.atPause)
            atPause = [&] { c.atPause(dir.path(), path); };
        const Outcome run = RepairCapped(path, atPause);
        if (c.expect == Expect::BoundedIndex) {
            ExpectBoundedIndex(dir.path(), path, run);
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The user's line last, after the log's English reason.
        EXPECT_TRUE(run.err.trimmed().section(QLatin1Char('\n'), -1).startsWith(path + QStringLiteral(": 修復できませんでした (")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        std::cout << "[ measured ] " << c.name << ": " << run.err.trimmed().toStdString() << "\n";
        if (!c.atPause) {
            EXPECT_TRUE(Take(path) == before) << "the file is as it was";
            continue;
        }
        EXPECT_TRUE(Take(path + ".moved") == before) << "the file the repair held is as it was";
        const QString victim = QDir(dir.path()).filePath(QStringLiteral("victim.txt"));
        if (QFile::exists(victim)) {
            EXPECT_TRUE(FileBytes(victim) == VictimText()) << "the link's target is as it was";
        }
        EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("nowhere.wmv"))))
            << "a dangling link made no file";
    }
    SCOPED_TRACE("a full file system");
    QTemporaryDir dir;
    ExpectFullDiskLeavesTheFile(dir.path());
}

}  // namespace
