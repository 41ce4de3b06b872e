// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfIndex.h"

#include "asffile/AsfBytes.h"

#include <algorithm>

namespace asf {
namespace {

constexpr int kFileId = 24;
constexpr int kInterval = 40;
constexpr int kMaxPacketCount = 48;
constexpr int kEntryCount = 52;
constexpr quint64 kHnsPerMs = 10000;

// Entries read at a time.
constexpr quint32 kEntriesPerRead = 4096;

quint64 Entries(const std::vector<KeyFrame>& keys, quint32 lastVideoMs, quint64 intervalHns)
{
    return keys.empty() ? 0 : quint64(lastVideoMs) * kHnsPerMs / intervalHns + 1;
}

}  // namespace

quint64 IndexIntervalFor(const PacketScan& scan)
{
    const auto total = [&](quint64 interval) {
        quint64 entries = 0;
        for (const auto& [stream, keys] : scan.keyFrames) {
            const auto last = scan.lastVideoMs.find(stream);
            entries += Entries(keys, last == scan.lastVideoMs.end() ? 0 : last->second, interval);
        }
        return entries;
    };
    quint64 interval = std::max<quint64>(scan.intervalHns, 1);
    while (total(interval) > IndexBudget(scan.packets))
        interval *= 2;
    return interval;
}

QByteArray BuildSimpleIndex(const QByteArray& fileId, const std::vector<KeyFrame>& keys, quint32 lastVideoMs,
                            quint64 intervalHns)
{
    const quint64 entries = Entries(keys, lastVideoMs, intervalHns);
    QByteArray object(int(kSimpleIndexHeaderSize + entries * kSimpleIndexEntrySize), '\0');
    char* p = object.data();
    std::copy(kSimpleIndexGuid.begin(), kSimpleIndexGuid.end(), p);
    WriteLe(p + 16, quint64(object.size()), 8);
    std::copy(fileId.begin(), fileId.begin() + std::min<qsizetype>(fileId.size(), 16), p + kFileId);
    WriteLe(p + kInterval, intervalHns, 8);
    WriteLe(p + kEntryCount, entries, 4);

    quint32 maxCount = 0;
    size_t key = 0;
    char* entry = p + kSimpleIndexHeaderSize;
    for (quint64 i = 0; i < entries; ++i, entry += kSimpleIndexEntrySize) {
        const quint64 time = i * intervalHns;
        while (key + 1 < keys.size() && quint64(keys[key + 1].presentationMs) * kHnsPerMs <= time)
            ++key;
        const KeyFrame& k = keys[key];
        const quint32 count = std::min<quint32>(k.packetCount, 0xffff);
        WriteLe(entry, k.packet, 4);
        WriteLe(entry + 4, count, 2);
        maxCount = std::max(maxCount, count);
    }
    WriteLe(p + kMaxPacketCount, maxCount, 4);
    return object;
}

QByteArray BuildSimpleIndexes(const Header& header, const PacketScan& scan)
{
    std::vector<int> video = header.VideoStreams();
    std::sort(video.rbegin(), video.rend());
    const quint64 interval = IndexIntervalFor(scan);
    static const std::vector<KeyFrame> kNone;
    QByteArray indexes;
    for (int stream : video) {
        const auto keys = scan.keyFrames.find(stream);
        const auto last = scan.lastVideoMs.find(stream);
        indexes += BuildSimpleIndex(header.fileId, keys == scan.keyFrames.end() ? kNone : keys->second,
                                    last == scan.lastVideoMs.end() ? 0 : last->second, interval);
    }
    return indexes;
}

std::optional<SimpleIndexInfo> ReadSimpleIndex(QIODevice& file, const TrailingObject& object, quint64 maxEntries)
{
    if (object.guid != kSimpleIndexGuid || object.size < quint64(kSimpleIndexHeaderSize) || !file.seek(object.offset))
        return std::nullopt;
    const QByteArray head = file.read(kSimpleIndexHeaderSize);
    if (head.size() != kSimpleIndexHeaderSize)
        return std::nullopt;
    const char* p = head.constData();
    SimpleIndexInfo info;
    info.intervalHns = ReadU64(p + kInterval);
    info.maxPacketCount = ReadU32(p + kMaxPacketCount);
    info.entries = ReadU32(p + kEntryCount);
    if (info.intervalHns == 0 || info.entries > maxEntries ||
        object.size != quint64(kSimpleIndexHeaderSize) + quint64(info.entries) * kSimpleIndexEntrySize)
        return std::nullopt;
    for (quint32 done = 0; done < info.entries;) {
        const quint32 count = std::min(kEntriesPerRead, info.entries - done);
        const QByteArray entries = file.read(qint64(count) * kSimpleIndexEntrySize);
        if (entries.size() != qint64(count) * kSimpleIndexEntrySize)
            return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            info.highestPacket =
                std::max<quint64>(info.highestPacket, ReadU32(entries.constData() + i * kSimpleIndexEntrySize));
        done += count;
    }
    return info;
}

}  // namespace asf
