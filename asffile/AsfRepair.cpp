#include "asffile/AsfRepair.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfIndex.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfScan.h"

#include <QFile>
#include <algorithm>
#include <functional>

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

AsfRepairResult Failed(const QString& text)
{
    AsfRepairResult result;
    result.error = text;
    return result;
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

bool HeaderCountsAgree(const Header& header, qint64 fileSize)
{
    const quint64 n = header.dataTotalPackets;
    const qint64 dataEnd = header.PacketsStart() + qint64(n) * header.packetSize;
    return n > 0 && header.dataPackets == n && header.dataSize == kDataObjectHeaderSize + n * header.packetSize &&
           dataEnd <= fileSize && header.fileSize == quint64(fileSize) &&
           !(header.flags & props::kBroadcastFlag) && (header.flags & props::kSeekableFlag) &&
           header.playDuration > 0;
}

// True when the objects after the packets hold a Simple Index for each video
// stream, pointing into the packets and reaching their end.
bool IndexCovers(QFile& file, const Header& header, quint64 packets, quint64 endHns)
{
    const qint64 dataEnd = header.PacketsStart() + qint64(packets) * header.packetSize;
    const auto objects = ReadTrailingObjects(file, dataEnd);
    if (!objects)
        return false;
    size_t indexes = 0;
    for (const TrailingObject& object : *objects) {
        if (object.guid != kSimpleIndexGuid)
            continue;
        ++indexes;
        const auto index = ReadSimpleIndex(file, object);
        if (!index || index->entries == 0 || index->highestPacket >= packets ||
            (quint64(index->entries) + 2) * index->intervalHns < endHns)
            return false;
    }
    return indexes == header.VideoStreams().size();
}

bool WriteAt(QFile& file, qint64 at, quint64 value, int bytes)
{
    const QByteArray b = Le(value, bytes);
    return file.seek(at) && file.write(b) == b.size();
}

bool WriteFields(QFile& file, const Header& header, const Fields& f)
{
    const qint64 p = header.filePropsOffset;
    const qint64 d = header.dataOffset;
    return WriteAt(file, p + props::kFileSize, f.fileSize, 8) && WriteAt(file, p + props::kDataPackets, f.packets, 8) &&
           WriteAt(file, p + props::kPlayDuration, f.playHns, 8) &&
           WriteAt(file, p + props::kSendDuration, f.sendHns, 8) && WriteAt(file, p + props::kFlags, f.flags, 4) &&
           WriteAt(file, d + data::kSize, kDataObjectHeaderSize + f.packets * header.packetSize, 8) &&
           WriteAt(file, d + data::kTotalPackets, f.packets, 8);
}

// Reopens the file for writing and runs `write`; false with *error set when
// the file cannot be opened or written.
bool Rewrite(QFile& file, QString* error, const std::function<bool(QFile&)>& write)
{
    file.close();
    if (!file.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot open the file for writing: %1").arg(file.errorString());
        return false;
    }
    const bool written = write(file) && file.flush();
    if (!written)
        *error = QStringLiteral("cannot write the file: %1").arg(file.errorString());
    file.close();
    return written;
}

// A finished file whose counts agree: returns the result when the header
// and the index can stay (perhaps with longer durations), none when the file
// is to be rebuilt from its packets.
std::optional<AsfRepairResult> RepairFinished(QFile& file, const Header& header)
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
    if (header.playDuration + kDurationSlackHns >= endHns)
        return result;
    Fields fields{header.fileSize, n, endHns, endHns - header.prerollMs * kHnsPerMs, header.flags};
    fields.sendHns = std::max(fields.sendHns, header.sendDuration);
    QString error;
    if (!Rewrite(file, &error, [&](QFile& f) { return WriteFields(f, header, fields); }))
        return Failed(error);
    result.changed = true;
    result.seconds = Seconds(endHns, header);
    return result;
}

}  // namespace

AsfRepairResult RepairAsfFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return Failed(QStringLiteral("no such file"));
    if (!file.open(QIODevice::ReadOnly))
        return Failed(QStringLiteral("cannot read the file: %1").arg(file.errorString()));
    QString error;
    const auto header = ReadHeader(file, &error);
    if (!header)
        return Failed(error);
    const qint64 size = file.size();
    if (HeaderCountsAgree(*header, size)) {
        if (auto finished = RepairFinished(file, *header))
            return *finished;
    }

    const quint64 inFile = quint64(std::max<qint64>(0, size - header->PacketsStart()) / header->packetSize);
    PacketScan scan = ScanPackets(file, *header, 0, inFile);
    if (scan.packets == 0)
        return Failed(QStringLiteral("no whole data packet"));
    // Packets the muxer counted as written and that are all in the file are
    // not cut away for one damaged among them: that is no unfinished
    // recording, and cutting would lose more than it mends.
    const quint64 declared = std::min(header->dataTotalPackets, inFile);
    if (scan.packets < declared)
        return Failed(QStringLiteral("data packet %1 of %2 is damaged").arg(scan.packets + 1).arg(declared));

    // The indexes in asfmux's order: video streams by descending number.
    std::vector<int> video = header->VideoStreams();
    std::sort(video.rbegin(), video.rend());
    QByteArray indexes;
    for (int stream : video)
        indexes += BuildSimpleIndex(header->fileId, scan.keyFrames[stream], scan.lastVideoMs[stream]);

    const qint64 dataEnd = header->PacketsStart() + qint64(scan.packets) * header->packetSize;
    Fields fields;
    fields.packets = scan.packets;
    fields.fileSize = quint64(dataEnd + indexes.size());
    fields.playHns = PlayHns(scan.endMs, *header);
    fields.sendHns = fields.playHns - header->prerollMs * kHnsPerMs;
    fields.flags = (header->flags & ~props::kBroadcastFlag) | props::kSeekableFlag;

    // Packets and index first, the header last: until the header is written
    // the file reads as the unfinished recording it was.
    const bool written = Rewrite(file, &error, [&](QFile& f) {
        return f.resize(dataEnd) && f.seek(dataEnd) && f.write(indexes) == indexes.size() && f.flush() &&
               WriteFields(f, *header, fields);
    });
    if (!written)
        return Failed(error);
    AsfRepairResult result;
    result.ok = true;
    result.changed = true;
    result.packets = scan.packets;
    result.seconds = Seconds(fields.playHns, *header);
    return result;
}
