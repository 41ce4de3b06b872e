// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/asffile/CraftedFiles.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfFieldReader.h"
#include "asffile/AsfPackets.h"

#include <QBuffer>

namespace crafted {
namespace {

using asf::Le;

constexpr int kStreamFlags = 72;  // Stream Properties: the stream number's 7 bits
constexpr int kStreamType = 24;
constexpr int kChildCount = 24;   // Header object
constexpr int kMaxPayloads = 63;  // a packet's payload count has 6 bits
constexpr quint32 kFarMs = 0xffffffffu;

QByteArray Put(QByteArray file, qint64 at, quint64 value, int bytes) {
    if (at >= 0 && at + bytes <= file.size())
        asf::WriteLe(file.data() + at, value, bytes);
    return file;
}

// A packet like this program's (error correction, 32-bit length) holding a
// one-byte key frame presented at kFarMs for each of `streams`.
QByteArray FarKeyFrames(const std::vector<int>& streams, quint32 sendMs, quint32 packetSize) {
    QByteArray p = asf::kErrorCorrectionData;
    p += char(0x61);  // several payloads, 32-bit packet length
    p += char(0x5d);  // byte stream number and object number, 32-bit offset, byte replicated length
    p += Le(packetSize, 4) + Le(sendMs, 4) + Le(0, 2);
    p += char(0x80 | int(streams.size()));  // 16-bit payload lengths
    for (int stream : streams) {
        p += char(0x80 | stream);
        p += char(0);
        p += Le(0, 4);                            // offset in the object
        p += char(8) + Le(1, 4) + Le(kFarMs, 4);  // replicated: object size, presentation time
        p += Le(1, 2);
        p += char(0x55);
    }
    p.resize(int(packetSize), '\0');
    return p;
}

// `file` with `objects` added at the end of its Header object.
QByteArray WithHeaderObjects(const QByteArray& file, const asf::Header& header, const QByteArray& objects, int count)
{
    QByteArray head = file.left(int(header.headerSize)) + objects;
    asf::WriteLe(head.data() + 16, quint64(head.size()), 8);
    asf::WriteLe(head.data() + kChildCount, asf::ReadU32(file.constData() + kChildCount) + quint32(count), 4);
    return head + file.mid(int(header.headerSize));
}

}  // namespace

std::optional<asf::Header> HeaderOf(const QByteArray& file) {
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return asf::ReadHeader(buffer, nullptr);
}

QByteArray Prefix(const QByteArray& file, const asf::Header& header, quint64 packets) {
    return file.left(int(header.PacketsStart() + qint64(packets) * header.packetSize));
}

QByteArray WithPacketCount(QByteArray file, const asf::Header& header, quint64 count) {
    file = Put(file, header.filePropsOffset + asf::props::kDataPackets, count, 8);
    return Put(file, header.dataOffset + asf::data::kTotalPackets, count, 8);
}

QByteArray WithPacketSize(QByteArray file, const asf::Header& header, quint32 size) {
    file = Put(file, header.filePropsOffset + asf::props::kMinPacketSize, size, 4);
    return Put(file, header.filePropsOffset + asf::props::kMaxPacketSize, size, 4);
}

QByteArray WithFileSize(QByteArray file, const asf::Header& header, quint64 size) {
    return Put(file, header.filePropsOffset + asf::props::kFileSize, size, 8);
}

QByteArray SimpleIndexHead(quint64 size) {
    return asf::kSimpleIndexGuid + Le(size, 8) + QByteArray(16, '\x11') + Le(10000000, 8) + Le(1, 4) + Le(0, 4);
}

QByteArray EmptySubPayloadsHead(int stream, quint32 packetSize) {
    QByteArray p = asf::kErrorCorrectionData;
    p += char(0x60);  // one payload, 32-bit packet length
    p += char(0x5d);
    p += Le(packetSize, 4) + Le(0, 4) + Le(0, 2);
    p += char(0x80 | stream);
    p += char(0);
    p += Le(4000, 4);  // a compressed payload's offset field: its presentation time
    p += char(1);      // replicated length 1: compressed
    p += char(0);      // time delta
    return p;          // the sub-payloads: zeros to the packet's end
}

QByteArray WithShortStreamObject(const QByteArray& file, const asf::Header& header)
{
    const QByteArray body = asf::kAudioMediaGuid + asf::kNoErrorCorrectionGuid;
    return WithHeaderObjects(file, header, asf::kStreamPropertiesGuid + Le(24 + body.size(), 8) + body, 1);
}

std::optional<QByteArray> ManyStreams(const QByteArray& file, const asf::Header& header) {
    const QByteArray head = file.left(int(header.headerSize));
    QByteArray video;
    for (qint64 at = asf::kHeaderObjectSize; at + asf::kObjectHeaderSize <= head.size();) {
        const qint64 size = qint64(asf::ReadU64(head.constData() + at + 16));
        if (size < asf::kObjectHeaderSize)
            return std::nullopt;
        if (head.mid(int(at), 16) == asf::kStreamPropertiesGuid &&
            head.mid(int(at + kStreamType), 16) == asf::kVideoMediaGuid)
            video = head.mid(int(at), int(size));
        at += size;
    }
    if (video.size() < kStreamFlags + 2)
        return std::nullopt;

    QByteArray added;
    int count = 0;
    std::vector<int> videoStreams = header.VideoStreams();
    for (int number = 1; number <= 127; ++number) {
        if (header.Stream(number))
            continue;
        QByteArray stream = video;
        const quint16 flags = asf::ReadU16(stream.constData() + kStreamFlags);
        asf::WriteLe(stream.data() + kStreamFlags, (flags & ~0x7f) | number, 2);
        added += stream;
        videoStreams.push_back(number);
        ++count;
    }
    const QByteArray packets = file.mid(int(header.PacketsStart()), int(header.dataTotalPackets * header.packetSize));
    const auto last = asf::ParsePacket(packets.constData() + packets.size() - header.packetSize, header);
    if (packets.isEmpty() || !last)
        return std::nullopt;
    QByteArray out = WithHeaderObjects(file.left(int(header.PacketsStart())) + packets, header, added, count);
    for (size_t first = 0; first < videoStreams.size(); first += kMaxPayloads) {
        const std::vector<int> some(
            videoStreams.begin() + qsizetype(first),
            videoStreams.begin() + qsizetype(std::min(videoStreams.size(), first + kMaxPayloads)));
        out += FarKeyFrames(some, last->sendTimeMs, header.packetSize);
    }
    return out;
}

}  // namespace crafted
