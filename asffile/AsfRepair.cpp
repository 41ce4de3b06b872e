// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfRepair.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfIndex.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfScan.h"
#include "base/FileLock.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace asf;

// The packets read at the end of a finished file to find its end time: the
// muxer interleaves by time, so they hold the last objects of each stream.
constexpr quint64 kTailPackets = 32;
// A header's play duration this much shorter than its packets is corrected;
// asfmux's sum of buffer durations differs from the last timestamp by less.
constexpr quint64 kDurationSlackHns = 5000000;
constexpr quint64 kHnsPerMs = 10000;

// The header fields that a repair writes.
struct Fields {
    quint64 fileSize = 0;
    quint64 packets = 0;
    quint64 playHns = 0;
    quint64 sendHns = 0;
    quint32 flags = 0;
};

AsfRepairResult Failed(const QString& text, AsfRepairFailure failure = AsfRepairFailure::Content)
{
    AsfRepairResult result;
    result.error = text;
    result.failure = failure;
    return result;
}

QString SystemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

double Seconds(quint64 playHns, const Header& header)
{
    const quint64 preroll = header.prerollMs * kHnsPerMs;
    return playHns > preroll ? double(playHns - preroll) / 1e7 : 0.0;
}

// The play duration of packets that end at endMs (preroll included), never
// shorter than the preroll.
quint64 PlayHns(quint64 endMs, const Header& header)
{
    return std::max(endMs, header.prerollMs) * kHnsPerMs;
}

// The whole data packets from the Data object on.
quint64 PacketsInFile(const Header& header, qint64 fileSize)
{
    return fileSize > header.PacketsStart() ? quint64(fileSize - header.PacketsStart()) / header.packetSize : 0;
}

// A Data object of a file that is not a live broadcast counting more packets
// than any file can hold (their bytes past 2^63) is damaged.
bool ImpossibleCount(const Header& header)
{
    const quint64 room = quint64(std::numeric_limits<qint64>::max() - header.PacketsStart()) / header.packetSize;
    return !(header.flags & props::kBroadcastFlag) && header.dataTotalPackets > room;
}

bool HeaderCountsAgree(const Header& header, qint64 fileSize)
{
    const quint64 n = header.dataTotalPackets;
    if (n == 0 || n > PacketsInFile(header, fileSize))
        return false;
    return header.dataPackets == n && header.dataSize == kDataObjectHeaderSize + n * header.packetSize &&
           header.fileSize == quint64(fileSize) && !(header.flags & props::kBroadcastFlag) &&
           (header.flags & props::kSeekableFlag) && header.playDuration > 0;
}

// True when the objects after the packets hold a Simple Index for each video
// stream, pointing into the packets and reaching their end.
bool IndexCovers(QIODevice& file, const Header& header, quint64 packets, quint64 endHns)
{
    const qint64 dataEnd = header.PacketsStart() + qint64(packets * header.packetSize);
    const auto objects = ReadTrailingObjects(file, dataEnd);
    if (!objects)
        return false;
    size_t indexes = 0;
    for (const TrailingObject& object : *objects) {
        if (object.guid != kSimpleIndexGuid)
            continue;
        ++indexes;
        const auto index = ReadSimpleIndex(file, object, IndexBudget(packets));
        if (!index || index->entries == 0 || index->highestPacket >= packets)
            return false;
        const quint64 needed = endHns / index->intervalHns + (endHns % index->intervalHns != 0);
        if (quint64(index->entries) + 2 < needed)
            return false;
    }
    return indexes == header.VideoStreams().size();
}

// The file as the repair writes it: through its descriptor, with the
// system's reason for any failure.
class Writer {
public:
    Writer(int fd, const QString& path) : fd_(fd), path_(path) {}

    // Runs `beforeWriting`, then checks that the path still names the file
    // and that it may be written, and reserves room up to `end` (without
    // changing the file). None when the file may be written.
    std::optional<AsfRepairResult> Begin(const std::function<void()>& beforeWriting, qint64 size, qint64 end)
    {
        if (beforeWriting)
            beforeWriting();
        struct stat opened {}, named {};
        if (::fstat(fd_, &opened) != 0 || ::stat(QFile::encodeName(path_).constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
            return Failed(QStringLiteral("the path no longer names the file being repaired; nothing was written"),
                          AsfRepairFailure::Replaced);
        if ((::fcntl(fd_, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            const bool allowed = ::access(QFile::encodeName(path_).constData(), W_OK) == 0;
            return Failed(QStringLiteral("cannot open the file for writing: %1")
                              .arg(allowed ? QStringLiteral("it was opened for reading only") : SystemError(errno)),
                          AsfRepairFailure::Write);
        }
        if (end > size && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, size, end - size) != 0) {
            const int err = errno;
            if (err != EOPNOTSUPP && err != ENOSYS && err != EINVAL)
                return Failure(err);
        }
        return std::nullopt;
    }

    bool WriteAt(qint64 at, const QByteArray& bytes)
    {
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::pwrite(fd_, bytes.constData() + done, size_t(bytes.size() - done), at + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Fail(n < 0 ? errno : EIO);
            done += n;
        }
        return true;
    }
    bool Resize(qint64 size) { return ::ftruncate(fd_, size) == 0 || Fail(errno); }
    bool Sync() { return ::fsync(fd_) == 0 || Fail(errno); }

    bool WriteFields(const Header& header, const Fields& f)
    {
        const qint64 p = header.filePropsOffset;
        const qint64 d = header.dataOffset;
        return WriteAt(p + props::kFileSize, Le(f.fileSize, 8)) && WriteAt(p + props::kDataPackets, Le(f.packets, 8)) &&
               WriteAt(p + props::kPlayDuration, Le(f.playHns, 8)) &&
               WriteAt(p + props::kSendDuration, Le(f.sendHns, 8)) && WriteAt(p + props::kFlags, Le(f.flags, 4)) &&
               WriteAt(d + data::kSize, Le(kDataObjectHeaderSize + f.packets * header.packetSize, 8)) &&
               WriteAt(d + data::kTotalPackets, Le(f.packets, 8));
    }

    // Why the last write failed.
    AsfRepairResult Failure() const { return Failure(error_); }

private:
    static AsfRepairResult Failure(int err)
    {
        const bool full = err == ENOSPC || err == EDQUOT;
        return Failed(QStringLiteral("cannot write the file: %1").arg(SystemError(err)),
                      full ? AsfRepairFailure::DiskFull : AsfRepairFailure::Write);
    }
    bool Fail(int err)
    {
        error_ = err;
        return false;
    }

    int fd_;
    const QString& path_;
    int error_ = 0;
};

// A finished file whose counts agree: returns the result when the header
// and the index can stay (perhaps with longer durations), none when the file
// is to be rebuilt from its packets.
std::optional<AsfRepairResult> RepairFinished(QIODevice& file, Writer& writer, const Header& header,
                                              const std::function<void()>& beforeWriting)
{
    const quint64 n = header.dataTotalPackets;
    const quint64 tail = std::min(n, kTailPackets);
    const PacketScan scan = ScanPackets(file, header, n - tail, tail);
    const quint64 endHns = PlayHns(scan.endMs, header);
    if (scan.stoppedEarly || !IndexCovers(file, header, n, endHns))
        return std::nullopt;

    AsfRepairResult result;
    result.ok = true;
    result.packets = n;
    result.seconds = Seconds(header.playDuration, header);
    if (header.playDuration >= endHns || endHns - header.playDuration <= kDurationSlackHns)
        return result;
    Fields fields{header.fileSize, n, endHns, endHns - header.prerollMs * kHnsPerMs, header.flags};
    fields.sendHns = std::max(fields.sendHns, header.sendDuration);
    if (auto refused = writer.Begin(beforeWriting, file.size(), file.size()))
        return refused;
    if (!writer.WriteFields(header, fields) || !writer.Sync())
        return writer.Failure();
    result.changed = true;
    result.seconds = Seconds(endHns, header);
    return result;
}

}  // namespace

AsfRepairResult RepairAsfFile(int fd, const QString& path, const std::function<void()>& beforeWriting)
{
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return Failed(QStringLiteral("cannot read the file: %1").arg(file.errorString()), AsfRepairFailure::Open);
    QString error;
    const auto header = ReadHeader(file, &error);
    if (!header)
        return Failed(error);
    if (ImpossibleCount(*header))
        return Failed(QStringLiteral("the Data object counts %1 packets, more than a file can hold")
                          .arg(header->dataTotalPackets));
    const qint64 size = file.size();
    Writer writer(fd, path);
    if (HeaderCountsAgree(*header, size)) {
        if (auto finished = RepairFinished(file, writer, *header, beforeWriting))
            return *finished;
    }

    const quint64 inFile = PacketsInFile(*header, size);
    const PacketScan scan = ScanPackets(file, *header, 0, inFile);
    if (scan.packets == 0)
        return Failed(QStringLiteral("no whole data packet"));
    const qint64 dataEnd = header->PacketsStart() + qint64(scan.packets * header->packetSize);
    // What the packets hold, told with any outcome from here on.
    const auto told = [&](AsfRepairResult result) {
        result.packetsRead = true;
        result.packets = scan.packets;
        result.videoFrames = scan.videoFrames;
        result.playsThrough = scan.packets == inFile && dataEnd == size;
        if (!result.ok)
            result.seconds = Seconds(PlayHns(scan.endMs, *header), *header);
        return result;
    };
    // Packets the muxer counted as written and that are all in the file are
    // not cut away for one damaged among them: that is no unfinished
    // recording, and cutting would lose more than it mends.
    const quint64 declared = std::min(header->dataTotalPackets, inFile);
    if (scan.packets < declared)
        return told(Failed(QStringLiteral("data packet %1 of %2 is damaged").arg(scan.packets + 1).arg(declared)));
    if (size - dataEnd > kMaxCutBytes)
        return told(Failed(QStringLiteral("%1 bytes follow the last whole data packet, more than a repair cuts off")
                               .arg(size - dataEnd)));

    const QByteArray indexes = BuildSimpleIndexes(*header, scan);
    Fields fields;
    fields.packets = scan.packets;
    fields.fileSize = quint64(dataEnd + indexes.size());
    fields.playHns = PlayHns(scan.endMs, *header);
    fields.sendHns = fields.playHns - header->prerollMs * kHnsPerMs;
    fields.flags = (header->flags & ~props::kBroadcastFlag) | props::kSeekableFlag;

    // Packets and index first, the header last: until the header is written
    // the file reads as the unfinished recording it was.
    const qint64 end = dataEnd + indexes.size();
    if (auto refused = writer.Begin(beforeWriting, size, end))
        return told(*refused);
    if (!writer.WriteAt(dataEnd, indexes) || !writer.Resize(end) || !writer.Sync() ||
        !writer.WriteFields(*header, fields) || !writer.Sync())
        return told(writer.Failure());
    AsfRepairResult result;
    result.ok = true;
    result.changed = true;
    result.seconds = Seconds(fields.playHns, *header);
    result = told(result);
    result.playsThrough = true;
    return result;
}

AsfRepairResult RepairAsfFile(const QString& path)
{
    const FileLock lock(path);
    if (!lock.Held())
        return Failed(lock.Error(), AsfRepairFailure::Open);
    return RepairAsfFile(lock.Descriptor(), path);
}
