// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfPackets.h"

#include "asffile/AsfFieldReader.h"
#include "asffile/AsfObjects.h"

namespace asf {
namespace {

// The end of the packet's payload area: the packet length less the padding.
// asfmux leaves the length of a partly filled packet at the bytes in use,
// with padding the rest up to the fixed size; that is the end as well.
std::optional<quint32> UsedEnd(quint32 length, quint32 padding, quint32 packetSize)
{
    if (length == 0 || length > packetSize || padding >= packetSize)
        return std::nullopt;
    if (length < packetSize && quint64(length) + padding == packetSize)
        return length;
    if (padding >= length)
        return std::nullopt;
    return length - padding;
}

// Reads one payload (and for a compressed payload its media objects) into
// `packet`. False when it does not parse.
bool ReadPayload(FieldReader& r, quint8 propertyFlags, int payloadLengthType, const Header& header, Packet& packet)
{
    const quint8 streamByte = quint8(r.Fixed(1));
    Payload payload;
    payload.stream = streamByte & 0x7f;
    payload.keyFrame = (streamByte & kKeyFrameBit) != 0;
    payload.mediaObject = r.Field((propertyFlags >> 4) & 3);
    payload.offsetInObject = r.Field((propertyFlags >> 2) & 3);
    const quint32 replicated = r.Field(propertyFlags & 3);
    if (!r.Ok() || !header.Stream(payload.stream))
        return false;

    const bool compressed = replicated == kCompressedReplicatedLength;
    quint32 delta = 0;
    if (compressed) {
        // The offset field holds the presentation time; one byte of delta.
        payload.timed = true;
        payload.presentationMs = payload.offsetInObject;
        payload.offsetInObject = 0;
        delta = r.Fixed(1);
    } else if (replicated >= kTimedReplicatedLength) {
        payload.objectSize = r.Fixed(4);
        payload.presentationMs = r.Fixed(4);
        payload.timed = true;
        r.Skip(replicated - kTimedReplicatedLength);
    } else if (replicated != 0) {
        return false;
    }
    const quint32 length = payloadLengthType != 0 ? r.Field(payloadLengthType) : r.End() - r.At();
    if (!r.Ok() || quint64(r.At()) + length > r.End())
        return false;

    if (!compressed) {
        if (payload.objectSize != 0 && quint64(payload.offsetInObject) + length > payload.objectSize)
            return false;
        payload.length = length;
        packet.payloads.push_back(payload);
        r.Skip(length);
        return r.Ok();
    }
    // Sub-payloads: a size byte, then that many bytes of a whole media object.
    // An empty one is no media object (and zeros would make one of each byte).
    const quint32 end = r.At() + length;
    for (quint32 k = 0; r.At() < end; ++k) {
        Payload object = payload;
        object.length = object.objectSize = r.Fixed(1);
        object.presentationMs = quint32(quint64(payload.presentationMs) + quint64(k) * delta);
        if (!r.Ok() || object.length == 0 || quint64(r.At()) + object.length > end)
            return false;
        r.Skip(object.length);
        packet.payloads.push_back(object);
        payload.mediaObject = (payload.mediaObject + 1) & 0xff;
    }
    return r.Ok();
}

}  // namespace

std::optional<Packet> ParsePacket(const char* bytes, const Header& header)
{
    const quint32 packetSize = header.packetSize;
    FieldReader r(bytes, packetSize);
    quint8 flags = quint8(r.Fixed(1));
    if (flags & kErrorCorrectionPresent) {
        if (flags & kErrorCorrectionLengthType)
            return std::nullopt;
        r.Skip(flags & kErrorCorrectionLengthMask);
        flags = quint8(r.Fixed(1));
        if (flags & kErrorCorrectionPresent)
            return std::nullopt;
    }
    const quint8 propertyFlags = quint8(r.Fixed(1));
    if (((propertyFlags >> 6) & 3) != kStreamNumberTypeByte)
        return std::nullopt;
    const quint32 length = r.Field((flags >> 5) & 3, packetSize);
    r.Field((flags >> 1) & 3);  // sequence
    const quint32 padding = r.Field((flags >> 3) & 3);
    Packet packet;
    packet.sendTimeMs = r.Fixed(4);
    r.Fixed(2);  // duration
    const auto used = UsedEnd(length, padding, packetSize);
    if (!r.Ok() || !used)
        return std::nullopt;
    r.Limit(*used);

    if (flags & kMultiplePayloads) {
        const quint8 payloadFlags = quint8(r.Fixed(1));
        const int count = payloadFlags & 0x3f;
        const int payloadLengthType = (payloadFlags >> 6) & 3;
        if (!r.Ok() || count == 0 || payloadLengthType == 0)
            return std::nullopt;
        for (int i = 0; i < count; ++i) {
            if (!ReadPayload(r, propertyFlags, payloadLengthType, header, packet))
                return std::nullopt;
        }
    } else if (!ReadPayload(r, propertyFlags, 0, header, packet)) {
        return std::nullopt;
    }
    return packet;
}

}  // namespace asf
