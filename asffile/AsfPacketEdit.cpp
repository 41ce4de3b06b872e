// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfPacketEdit.h"

#include "asffile/AsfFieldReader.h"

#include <algorithm>
#include <vector>

namespace asf {
namespace {

struct Field {
    quint32 at = 0;
    int bytes = 0;
};

// A payload's presentation time, and how long after it its last object is
// presented (a compressed payload's objects follow each other by its delta).
struct Presentation {
    Field field;
    quint32 spanMs = 0;
};

struct Layout {
    bool errorCorrection = false;
    Field length;                     // the packet length field, if any
    quint32 sendTime = 0;             // a DWORD
    quint32 duration = 0;             // a WORD
    std::vector<Presentation> presentations;  // one per payload
};

// The objects in a compressed payload's data: each a size byte and its bytes.
quint32 CompressedObjects(const char* data, quint32 length)
{
    quint32 count = 0;
    for (quint32 at = 0; at < length; at += 1 + quint8(data[at]))
        ++count;
    return count;
}

std::optional<Layout> ReadLayout(const char* bytes, quint32 size)
{
    FieldReader r(bytes, size);
    Layout layout;
    quint8 flags = quint8(r.Fixed(1));
    if (flags & kErrorCorrectionPresent) {
        if (flags & kErrorCorrectionLengthType)
            return std::nullopt;
        layout.errorCorrection = true;
        r.Skip(flags & kErrorCorrectionLengthMask);
        flags = quint8(r.Fixed(1));
    }
    const quint8 propertyFlags = quint8(r.Fixed(1));
    if (((propertyFlags >> 6) & 3) != kStreamNumberTypeByte)
        return std::nullopt;
    layout.length = {r.At(), FieldBytes((flags >> 5) & 3)};
    const quint32 length = r.Field((flags >> 5) & 3, size);
    r.Field((flags >> 1) & 3);  // sequence
    const quint32 padding = r.Field((flags >> 3) & 3);
    layout.sendTime = r.At();
    r.Fixed(4);
    layout.duration = r.At();
    r.Fixed(2);
    // asfmux writes a partly filled packet's length as the bytes in use.
    const quint32 used = length < size && quint64(length) + padding == size ? length : size - std::min(size, padding);
    if (!r.Ok() || length == 0 || length > size || used < r.At())
        return std::nullopt;
    r.Limit(used);

    const bool multiple = flags & kMultiplePayloads;
    int count = 1, payloadLengthType = 0;
    if (multiple) {
        const quint8 payloadFlags = quint8(r.Fixed(1));
        count = payloadFlags & 0x3f;
        payloadLengthType = (payloadFlags >> 6) & 3;
        if (count == 0 || payloadLengthType == 0)
            return std::nullopt;
    }
    for (int i = 0; i < count && r.Ok(); ++i) {
        r.Fixed(1);  // stream number
        r.Field((propertyFlags >> 4) & 3);  // media object number
        const Field offset{r.At(), FieldBytes((propertyFlags >> 2) & 3)};
        r.Field((propertyFlags >> 2) & 3);
        const quint32 replicated = r.Field(propertyFlags & 3);
        quint32 deltaMs = 0;
        if (replicated == kCompressedReplicatedLength) {
            layout.presentations.push_back({offset, 0});  // the offset field holds the time
            deltaMs = r.Fixed(1);
        } else if (replicated >= kTimedReplicatedLength) {
            r.Fixed(4);  // media object size
            layout.presentations.push_back({{r.At(), 4}, 0});
            r.Fixed(4);
            r.Skip(replicated - kTimedReplicatedLength);
        } else if (replicated != 0) {
            return std::nullopt;
        }
        const quint32 payloadLength = multiple ? r.Field(payloadLengthType) : r.End() - r.At();
        const char* data = r.Here();
        r.Skip(payloadLength);
        if (replicated == kCompressedReplicatedLength && r.Ok())
            layout.presentations.back().spanMs = deltaMs * (std::max(1u, CompressedObjects(data, payloadLength)) - 1);
    }
    if (!r.Ok())
        return std::nullopt;
    return layout;
}

}  // namespace

std::optional<PacketTimes> ReadPacketTimes(const char* bytes, quint32 size)
{
    const auto layout = ReadLayout(bytes, size);
    if (!layout || layout->presentations.empty())
        return std::nullopt;
    PacketTimes times;
    times.errorCorrection = layout->errorCorrection;
    times.earliestMs = ~0u;
    for (const Presentation& t : layout->presentations)
        times.earliestMs = std::min(times.earliestMs, quint32(ReadLe(bytes + t.field.at, t.field.bytes)));
    return times;
}

std::optional<EditedPacket> EditPacket(const char* bytes, quint32 size, const PacketEdit& edit)
{
    const auto layout = ReadLayout(bytes, size);
    if (!layout)
        return std::nullopt;
    const QByteArray prefix = layout->errorCorrection ? QByteArray() : kErrorCorrectionData;
    if (size + quint32(prefix.size()) != edit.packetSize)
        return std::nullopt;
    const quint32 move = quint32(prefix.size());
    EditedPacket out;
    out.bytes = prefix + QByteArray(bytes, int(size));
    char* p = out.bytes.data() + move;
    if (layout->length.bytes > 0) {
        const quint64 max = (quint64(1) << (8 * layout->length.bytes)) - 1;
        if (edit.packetSize > max)
            return std::nullopt;
        WriteLe(p + layout->length.at, edit.packetSize, layout->length.bytes);
    }
    quint32 earliest = ~0u;
    for (const Presentation& presentation : layout->presentations) {
        const Field& f = presentation.field;
        const qint64 moved = qint64(ReadLe(p + f.at, f.bytes)) - edit.shiftMs;
        const quint64 max = (quint64(1) << (8 * f.bytes)) - 1;
        if (max < edit.prerollMs)
            return std::nullopt;  // a time field too small for the preroll
        const quint32 t = quint32(std::clamp<qint64>(moved, edit.prerollMs, qint64(max)));
        WriteLe(p + f.at, t, f.bytes);
        earliest = std::min(earliest, t);
        out.latestMs = std::max(out.latestMs, t + presentation.spanMs);
    }
    // Sent when the earliest object in it is due: its presentation time less
    // the preroll; never before the packet ahead of it.
    const quint32 due = layout->presentations.empty() ? edit.minSendMs : earliest - edit.prerollMs;
    out.sendMs = std::max(edit.minSendMs, due);
    WriteLe(p + layout->sendTime, out.sendMs, 4);
    // Its duration: the time its objects span, from the earliest to the
    // latest presented (as ffmpeg's writer has it); 0 for a packet that holds
    // one object or a part of one.
    const quint32 span = layout->presentations.empty() ? 0 : out.latestMs - earliest;
    WriteLe(p + layout->duration, std::min<quint32>(span, 0xffff), 2);
    return out;
}

}  // namespace asf
