// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fields of an ASF data packet: its flag bits, and a reader of its
// variable-length fields in order, with their bounds checked (any read past
// the end fails the whole packet).

#include "asffile/AsfBytes.h"

namespace asf {

// Flags of a data packet and its payloads.
constexpr quint8 kErrorCorrectionPresent = 0x80;
constexpr quint8 kErrorCorrectionLengthMask = 0x0f;
constexpr quint8 kErrorCorrectionLengthType = 0x60;
constexpr quint8 kMultiplePayloads = 0x01;
constexpr quint8 kKeyFrameBit = 0x80;
constexpr int kStreamNumberTypeByte = 1;
constexpr quint32 kCompressedReplicatedLength = 1;
constexpr quint32 kTimedReplicatedLength = 8;  // media object size, presentation time
// What this program's packets start with: error correction present, two
// bytes of it, both zero.
inline const QByteArray kErrorCorrectionData = QByteArray::fromHex("820000");

// The bytes a field of "length type" 0 (absent), 1 (byte), 2 (word) or 3
// (dword) takes.
inline int FieldBytes(int type)
{
    static constexpr int kBytes[] = {0, 1, 2, 4};
    return kBytes[type & 3];
}

// Reads the packet's fields in order; any read past `end` fails the packet.
class FieldReader {
public:
    FieldReader(const char* bytes, quint32 end) : p_(bytes), end_(end) {}

    // A field of "length type" 0 (absent), 1 (byte), 2 (word) or 3 (dword).
    quint32 Field(int type, quint32 absent = 0)
    {
        return type == 0 ? absent : Fixed(FieldBytes(type));
    }
    quint32 Fixed(int bytes)
    {
        if (!ok_ || quint64(at_) + quint64(bytes) > end_) {
            ok_ = false;
            return 0;
        }
        const quint32 v = quint32(ReadLe(p_ + at_, bytes));
        at_ += quint32(bytes);
        return v;
    }
    void Skip(quint32 bytes)
    {
        if (!ok_ || quint64(at_) + bytes > end_)
            ok_ = false;
        else
            at_ += bytes;
    }
    // Narrows the readable part (to the packet's used part once known).
    void Limit(quint32 end)
    {
        if (end < at_)
            ok_ = false;
        end_ = end;
    }
    quint32 At() const { return at_; }
    quint32 End() const { return end_; }
    bool Ok() const { return ok_; }
    const char* Here() const { return p_ + at_; }

private:
    const char* p_;
    quint32 end_;
    quint32 at_ = 0;
    bool ok_ = true;
};

}  // namespace asf
