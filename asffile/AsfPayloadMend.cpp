// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfPayloadMend.h"

#include "asffile/AsfFieldReader.h"

#include <algorithm>
#include <vector>

namespace asf {
namespace {

// The payload count field's 6 bits.
constexpr int kMaxPayloads = 63;

// asfmux's layout: multiple payloads, WORD packet length and padding; BYTE
// stream and object numbers, DWORD offsets, BYTE replicated data length.
constexpr quint8 kPropertyFlags = 0x5d;

struct Payload {
    quint8 stream = 0;     // with the key frame bit
    quint8 object = 0;
    quint32 offset = 0;
    quint32 replicated = 0;
    quint32 objectSize = 0;
    quint32 ms = 0;
    QByteArray header;     // as written
    QByteArray data;
};

// Whether a and b, one after the other, go into one compressed payload.
bool Joinable(const Payload& a, const Payload& b)
{
    return a.stream == b.stream && a.replicated == kTimedReplicatedLength && b.replicated == kTimedReplicatedLength &&
           a.offset == 0 && b.offset == 0 && quint32(a.data.size()) == a.objectSize &&
           quint32(b.data.size()) == b.objectSize && a.objectSize > 0 && b.objectSize > 0 && a.objectSize <= 0xff &&
           b.objectSize <= 0xff && quint8(a.object + 1) == b.object && b.ms >= a.ms && b.ms - a.ms <= 0xff;
}

// One compressed payload: the first object's number, the presentation time
// in the offset field, one byte of delta, then each object as its size and
// its bytes.
QByteArray Compressed(const Payload& a, const Payload& b)
{
    QByteArray subs;
    for (const Payload* p : {&a, &b})
        subs += char(p->data.size()) + p->data;
    QByteArray out;
    out += char(a.stream);
    out += char(a.object);
    out += Le(a.ms, 4);
    out += char(kCompressedReplicatedLength);
    out += char(b.ms - a.ms);
    out += Le(quint64(subs.size()), 2);
    return out + subs;
}

}  // namespace

std::optional<QByteArray> MendPayloads(const char* bytes, quint32 size)
{
    FieldReader r(bytes, size);
    const quint8 flags = quint8(r.Fixed(1));
    if (flags & kErrorCorrectionPresent)
        return std::nullopt;
    // Only asfmux's own layout.
    if (!(flags & kMultiplePayloads) || ((flags >> 5) & 3) != 2 || ((flags >> 3) & 3) != 2 || ((flags >> 1) & 3) != 0 ||
        quint8(r.Fixed(1)) != kPropertyFlags)
        return std::nullopt;
    const quint32 lengthAt = r.At();
    const quint32 length = r.Fixed(2);
    const quint32 paddingAt = r.At();
    const quint32 padding = r.Fixed(2);
    r.Fixed(4 + 2);  // send time, duration
    const quint32 payloadFlagsAt = r.At();
    const quint8 payloadFlags = quint8(r.Fixed(1));
    const quint32 used = length < size && quint64(length) + padding == size ? length : size - std::min(size, padding);
    if (!r.Ok() || used < r.At() || used > size)
        return std::nullopt;
    r.Limit(used);
    int count = payloadFlags & 0x3f;
    int lengthType = payloadFlags >> 6;
    const bool overflowed = count == 0 && lengthType == 3;  // 64 payloads: 0x80 | 64
    if (overflowed) {
        count = kMaxPayloads + 1;
        lengthType = 2;
    }
    if (lengthType != 2)
        return std::nullopt;

    std::vector<Payload> payloads;
    for (int i = 0; i < count; ++i) {
        const quint32 start = r.At();
        Payload p;
        p.stream = quint8(r.Fixed(1));
        p.object = quint8(r.Fixed(1));
        p.offset = r.Fixed(4);
        p.replicated = r.Fixed(1);
        if (p.replicated == kTimedReplicatedLength) {
            p.objectSize = r.Fixed(4);
            p.ms = r.Fixed(4);
        } else {
            r.Skip(p.replicated);
        }
        const quint32 dataLength = r.Fixed(2);
        const quint32 dataAt = r.At();
        r.Skip(dataLength);
        if (!r.Ok())
            return std::nullopt;
        p.header = QByteArray(bytes + start, int(dataAt - start));
        p.data = QByteArray(bytes + dataAt, int(dataLength));
        payloads.push_back(std::move(p));
    }

    // An empty fragment carries nothing: out.
    bool changed = overflowed;
    std::vector<Payload> kept;
    for (Payload& p : payloads) {
        if (p.data.isEmpty() && p.offset > 0) {
            changed = true;
            continue;
        }
        kept.push_back(std::move(p));
    }
    if (!changed)
        return std::nullopt;
    // Two neighbours into one payload, as often as the count needs.
    std::vector<QByteArray> written;
    int over = int(kept.size()) - kMaxPayloads;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (over > 0 && i + 1 < kept.size() && Joinable(kept[i], kept[i + 1])) {
            written.push_back(Compressed(kept[i], kept[i + 1]));
            ++i;
            --over;
            continue;
        }
        written.push_back(kept[i].header + kept[i].data);
    }
    if (over > 0)
        return std::nullopt;

    QByteArray out(bytes, int(payloadFlagsAt));
    out += char(0x80 | int(written.size()));
    for (const QByteArray& w : written)
        out += w;
    if (quint32(out.size()) > used)
        return std::nullopt;
    const quint32 nowUsed = quint32(out.size());
    out += QByteArray(int(size - nowUsed), '\0');
    WriteLe(out.data() + lengthAt, nowUsed, 2);
    WriteLe(out.data() + paddingAt, size - nowUsed, 2);
    return out;
}

}  // namespace asf
