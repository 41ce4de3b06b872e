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

}  // namespace

QByteArray BuildSimpleIndex(const QByteArray& fileId, const std::vector<KeyFrame>& keys, quint32 lastVideoMs,
                            quint64 intervalHns)
{
    const quint64 entries = keys.empty() ? 0 : quint64(lastVideoMs) * kHnsPerMs / intervalHns + 1;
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

std::optional<SimpleIndexInfo> ReadSimpleIndex(QIODevice& file, const TrailingObject& object)
{
    if (object.guid != kSimpleIndexGuid || object.size < quint64(kSimpleIndexHeaderSize) || !file.seek(object.offset))
        return std::nullopt;
    const QByteArray bytes = file.read(qint64(object.size));
    if (quint64(bytes.size()) != object.size)
        return std::nullopt;
    const char* p = bytes.constData();
    SimpleIndexInfo info;
    info.intervalHns = ReadU64(p + kInterval);
    info.maxPacketCount = ReadU32(p + kMaxPacketCount);
    info.entries = ReadU32(p + kEntryCount);
    if (info.intervalHns == 0 ||
        object.size != quint64(kSimpleIndexHeaderSize) + quint64(info.entries) * kSimpleIndexEntrySize)
        return std::nullopt;
    for (quint32 i = 0; i < info.entries; ++i)
        info.highestPacket = std::max<quint64>(info.highestPacket, ReadU32(p + kSimpleIndexHeaderSize + i * 6));
    return info;
}

}  // namespace asf
