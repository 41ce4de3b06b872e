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

struct Layout {
    bool errorCorrection = false;
    Field length;                     // the packet length field, if any
    quint32 sendTime = 0;             // a DWORD
    std::vector<Field> presentations; // each payload's presentation time
};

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
    r.Fixed(2);  // duration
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
        if (replicated == kCompressedReplicatedLength) {
            layout.presentations.push_back(offset);  // the offset field holds the time
            r.Fixed(1);                              // time delta
        } else if (replicated >= kTimedReplicatedLength) {
            r.Fixed(4);  // media object size
            layout.presentations.push_back({r.At(), 4});
            r.Fixed(4);
            r.Skip(replicated - kTimedReplicatedLength);
        } else if (replicated != 0) {
            return std::nullopt;
        }
        const quint32 payloadLength = multiple ? r.Field(payloadLengthType) : r.End() - r.At();
        r.Skip(payloadLength);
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
    for (const Field& f : layout->presentations)
        times.earliestMs = std::min(times.earliestMs, quint32(ReadLe(bytes + f.at, f.bytes)));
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
    for (const Field& f : layout->presentations) {
        const qint64 moved = qint64(ReadLe(p + f.at, f.bytes)) - edit.shiftMs;
        const quint64 max = (quint64(1) << (8 * f.bytes)) - 1;
        if (max < edit.prerollMs)
            return std::nullopt;  // a time field too small for the preroll
        const quint32 t = quint32(std::clamp<qint64>(moved, edit.prerollMs, qint64(max)));
        WriteLe(p + f.at, t, f.bytes);
        earliest = std::min(earliest, t);
        out.latestMs = std::max(out.latestMs, t);
    }
    // Sent when the earliest object in it is due: its presentation time less
    // the preroll; never before the packet ahead of it.
    const quint32 due = layout->presentations.empty() ? edit.minSendMs : earliest - edit.prerollMs;
    out.sendMs = std::max(edit.minSendMs, due);
    WriteLe(p + layout->sendTime, out.sendMs, 4);
    return out;
}

}  // namespace asf
