// SPDX-License-Identifier: GPL-3.0-or-later
// Data packets built byte by byte in the layouts a file may hold (asfmux's
// multiple payloads, a single payload, compressed payloads, error correction
// data) and the damage a crash leaves, parsed by ParsePacket; and the same
// packets as the writer edits them on their way into the file (EditPacket).
#include "asffile/AsfBytes.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfPacketEdit.h"
#include "asffile/AsfPackets.h"
#include "asffile/AsfPayloadMend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using asf::Le;

constexpr quint32 kPacketSize = 96;

asf::Header TwoStreams()
{
    asf::Header header;
    header.packetSize = kPacketSize;
    header.streams.push_back({1, true, false, 0, 0});
    header.streams.push_back({2, false, true, 4000, 0});
    return header;
}

// A payload with 8 bytes of replicated data (object size, presentation time).
QByteArray TimedPayload(quint8 stream, quint8 object, quint32 offset, quint32 objectSize, quint32 ms,
                        const QByteArray& data, bool withLength)
{
    QByteArray p;
    p += char(stream);
    p += char(object);
    p += Le(offset, 4);
    p += char(8);
    p += Le(objectSize, 4) + Le(ms, 4);
    if (withLength)
        p += Le(quint64(data.size()), 2);
    return p + data;
}

// The packet head: flags, property flags (BYTE stream, BYTE object, DWORD
// offset, BYTE replicated length), WORD length and padding, send time and
// duration, then `body` and the padding.
QByteArray Packet(quint8 flags, const QByteArray& body, int headRoom = 0)
{
    const int head = 2 + 2 + 2 + 4 + 2 + headRoom;
    const int padding = int(kPacketSize) - head - body.size();
    QByteArray p;
    p += char(flags);
    p += char(0x5d);
    p += Le(kPacketSize, 2) + Le(quint64(padding), 2);
    p += Le(5000, 4) + Le(0, 2);
    p += body;
    p += QByteArray(padding, '\0');
    return p;
}

struct Expected {
    int stream;
    bool key;
    quint32 ms;
    quint32 offset;
    quint32 length;
};

struct PacketCase {
    const char* name;
    QByteArray bytes;
    bool parses;
    std::vector<Expected> payloads;
};

std::vector<PacketCase> Cases()
{
    const QByteArray frame(20, 'v');
    const QByteArray audio(10, 'a');
    std::vector<PacketCase> cases;

    // asfmux: multiple payloads, WORD payload lengths.
    cases.push_back({"multiple payloads",
                     Packet(0x51, QByteArray(1, char(0x80 | 2)) +
                                      TimedPayload(0x81, 3, 0, 20, 5040, frame, true) +
                                      TimedPayload(0x02, 7, 0, 10, 5046, audio, true)),
                     true,
                     {{1, true, 5040, 0, 20}, {2, false, 5046, 0, 10}}});
    // A fragment running to the end of the used part, no payload length.
    {
        const QByteArray payload = TimedPayload(0x01, 4, 100, 200, 5073, QByteArray(30, 'f'), false);
        QByteArray p;
        p += char(0x50);  // single payload, WORD length and padding
        p += char(0x5d);
        const int padding = int(kPacketSize) - 12 - payload.size();
        p += Le(kPacketSize, 2) + Le(quint64(padding), 2) + Le(5000, 4) + Le(0, 2) + payload;
        p += QByteArray(padding, '\0');
        cases.push_back({"single payload", p, true, {{1, false, 5073, 100, 30}}});
    }
    // Compressed: the offset field holds the time, one byte of delta, then
    // sub-payloads of a size byte and a whole object each.
    {
        QByteArray payload;
        payload += char(0x02);
        payload += char(9);
        payload += Le(6000, 4);
        payload += char(1);
        payload += char(23);
        const QByteArray subs = QByteArray(1, char(4)) + "aaaa" + QByteArray(1, char(3)) + "bbb" +
                                QByteArray(1, char(5)) + "ccccc";
        payload += Le(quint64(subs.size()), 2) + subs;
        cases.push_back({"compressed payload", Packet(0x51, QByteArray(1, char(0x80 | 1)) + payload), true,
                         {{2, false, 6000, 0, 4}, {2, false, 6023, 0, 3}, {2, false, 6046, 0, 5}}});
    }
    // Two bytes of error correction data before the payload parsing part.
    {
        const QByteArray body = QByteArray(1, char(0x80 | 1)) + TimedPayload(0x81, 1, 0, 20, 5000, frame, true);
        QByteArray p = QByteArray(1, char(0x82)) + QByteArray(2, '\0') + Packet(0x51, body, 3).left(int(kPacketSize) - 3);
        cases.push_back({"error correction data", p, true, {{1, true, 5000, 0, 20}}});
    }
    // asfmux's partly filled last packet: length = bytes in use, padding the rest.
    {
        QByteArray p = Packet(0x51, QByteArray(1, char(0x80 | 1)) + TimedPayload(0x81, 1, 0, 20, 5000, frame, true));
        const quint32 padding = asf::ReadU16(p.constData() + 4);
        asf::WriteLe(p.data() + 2, kPacketSize - padding, 2);
        cases.push_back({"length without padding", p, true, {{1, true, 5000, 0, 20}}});
    }
    cases.push_back({"zeros", QByteArray(int(kPacketSize), '\0'), false, {}});
    cases.push_back({"unknown stream",
                     Packet(0x51, QByteArray(1, char(0x81)) + TimedPayload(0x05, 1, 0, 20, 5000, frame, true)),
                     false, {}});
    {
        QByteArray p = Packet(0x51, QByteArray(1, char(0x81)) + TimedPayload(0x01, 1, 0, 20, 5000, frame, true));
        asf::WriteLe(p.data() + 13 + 15, 200, 2);  // the payload length
        cases.push_back({"payload past the packet", p, false, {}});
    }
    {
        QByteArray p = Packet(0x51, QByteArray(1, char(0x81)) + TimedPayload(0x01, 1, 0, 20, 5000, frame, true));
        asf::WriteLe(p.data() + 2, kPacketSize + 10, 2);
        cases.push_back({"length over the packet size", p, false, {}});
    }
    {
        QByteArray p = Packet(0x51, QByteArray(1, char(0x81)) + TimedPayload(0x01, 1, 15, 20, 5000, frame, true));
        cases.push_back({"fragment past its object", p, false, {}});
    }
    return cases;
}

TEST(AsfPackets, ParsesTheLayoutsAndRefusesDamage)
{
    const asf::Header header = TwoStreams();
    for (const PacketCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), int(kPacketSize));
        const auto packet = asf::ParsePacket(c.bytes.constData(), header);
        ASSERT_EQ(packet.has_value(), c.parses);
        if (!packet)
            continue;
        ASSERT_EQ(packet->payloads.size(), c.payloads.size());
        for (size_t i = 0; i < c.payloads.size(); ++i) {
            const asf::Payload& got = packet->payloads[i];
            const Expected& want = c.payloads[i];
            EXPECT_EQ(got.stream, want.stream) << i;
            EXPECT_EQ(got.keyFrame, want.key) << i;
            EXPECT_TRUE(got.timed) << i;
            EXPECT_EQ(got.presentationMs, want.ms) << i;
            EXPECT_EQ(got.offsetInObject, want.offset) << i;
            EXPECT_EQ(got.length, want.length) << i;
        }
    }
}

// Each packet that parses comes out with error correction data in front
// (unless it had some), at the size asked for, its payloads' times moved by
// the shift but never below the preroll, its send time when its earliest
// object is due and never before the packet ahead of it, its duration the
// time from its earliest object to its latest; and it still parses to the
// same payloads.
TEST(AsfPackets, EditedPacketsCarryErrorCorrectionAndTheirTimesMoved)
{
    constexpr quint32 kPreroll = 5000;
    const struct {
        qint64 shiftMs;
        quint32 minSendMs;
    } edits[] = {{0, 0}, {40, 0}, {-100, 0}, {40, 2000}, {5000, 0}};
    for (const PacketCase& c : Cases()) {
        if (!c.parses)
            continue;
        for (const auto& e : edits) {
            SCOPED_TRACE(std::string(c.name) + ", shift " + std::to_string(e.shiftMs) + ", after " +
                         std::to_string(e.minSendMs));
            const bool hadErrorCorrection = quint8(c.bytes[0]) & 0x80;
            asf::PacketEdit edit;
            edit.packetSize = kPacketSize + (hadErrorCorrection ? 0 : 3);
            edit.shiftMs = e.shiftMs;
            edit.prerollMs = kPreroll;
            edit.minSendMs = e.minSendMs;
            const auto edited = asf::EditPacket(c.bytes.constData(), kPacketSize, edit);
            ASSERT_TRUE(edited);
            ASSERT_EQ(edited->bytes.size(), int(edit.packetSize));
            EXPECT_EQ(edited->bytes.left(3), QByteArray::fromHex("820000"));

            asf::Header header = TwoStreams();
            header.packetSize = edit.packetSize;
            const auto packet = asf::ParsePacket(edited->bytes.constData(), header);
            ASSERT_TRUE(packet);
            ASSERT_EQ(packet->payloads.size(), c.payloads.size());
            quint32 earliest = ~0u, latest = 0;
            for (size_t i = 0; i < c.payloads.size(); ++i) {
                const asf::Payload& got = packet->payloads[i];
                const Expected& want = c.payloads[i];
                EXPECT_EQ(got.stream, want.stream) << i;
                EXPECT_EQ(got.length, want.length) << i;
                // A compressed payload's objects follow its first by the delta.
                const quint32 first = c.payloads.front().ms;
                const bool compressed = std::string(c.name) == "compressed payload";
                const quint32 base = compressed ? first : want.ms;
                const quint32 moved = quint32(std::max<qint64>(qint64(base) - e.shiftMs, kPreroll));
                EXPECT_EQ(got.presentationMs, moved + (want.ms - base)) << i;
                earliest = std::min(earliest, got.presentationMs);
                latest = std::max(latest, got.presentationMs);
            }
            EXPECT_EQ(packet->sendTimeMs, std::max(e.minSendMs, earliest - kPreroll));
            EXPECT_EQ(edited->sendMs, packet->sendTimeMs);
            EXPECT_GE(edited->latestMs, earliest);
            // Error correction (3 bytes), flags, WORD length and padding,
            // send time, then the duration.
            EXPECT_EQ(asf::ReadU16(edited->bytes.constData() + 13), latest - earliest);
        }
    }
}

// A packet that does not parse, or that would not come out at the size the
// file's header declares, is refused (the writer then says so).
TEST(AsfPackets, EditRefusesWhatItCannotMakeRight)
{
    asf::PacketEdit edit;
    edit.packetSize = kPacketSize + 3;
    edit.prerollMs = 5000;
    const QByteArray zeros(int(kPacketSize), '\0');
    EXPECT_FALSE(asf::EditPacket(zeros.constData(), kPacketSize, edit));
    const PacketCase& asfmux = Cases().front();
    edit.packetSize = kPacketSize + 4;
    EXPECT_FALSE(asf::EditPacket(asfmux.bytes.constData(), kPacketSize, edit));
    edit.packetSize = kPacketSize + 3;
    EXPECT_TRUE(asf::EditPacket(asfmux.bytes.constData(), kPacketSize, edit));

    // A compressed payload whose time field is one byte: no time at or after
    // a preroll of 5000 ms fits in it (found by the fuzzer).
    QByteArray payload;
    payload += char(0x02);
    payload += char(9);
    payload += char(200);  // the presentation time, one byte
    payload += char(1);    // compressed
    payload += char(0);
    payload += Le(2, 2) + QByteArray(1, char(1)) + "a";
    QByteArray byteTime = Packet(0x51, QByteArray(1, char(0x80 | 1)) + payload);
    byteTime[1] = char(0x55);  // property flags: a BYTE offset field
    ASSERT_TRUE(asf::ReadPacketTimes(byteTime.constData(), kPacketSize));
    EXPECT_FALSE(asf::EditPacket(byteTime.constData(), kPacketSize, edit));
}

}  // namespace

namespace {

// asfmux's packet of `size` bytes: WORD length (the bytes in use) and
// padding, then the payload flags byte as asfmux writes it and `payloads`.
QByteArray MuxerPacket(quint32 size, quint8 payloadFlags, const QByteArray& payloads)
{
    const int used = 2 + 2 + 2 + 4 + 2 + 1 + payloads.size();
    QByteArray p;
    p += char(0x51);
    p += char(0x5d);
    p += Le(quint64(used), 2) + Le(size - quint64(used), 2);
    p += Le(5000, 4) + Le(0, 2);
    p += char(payloadFlags);
    p += payloads;
    return p + QByteArray(int(size) - used, '\0');
}

asf::Header OneVideoStream(quint32 size)
{
    asf::Header header;
    header.packetSize = size;
    header.streams.push_back({1, true, false, 0, 0});
    header.streams.push_back({2, false, true, 4000, 0});
    return header;
}

}  // namespace

// A packet of 64 small objects: asfmux writes 63 whole ones and a 64th into
// a 6-bit count (it reads 0, and the length type DWORD), and an empty
// fragment of that last object at the head of the next packet. Mended, each
// packet parses with every object at its time, and keeps its size.
TEST(AsfPackets, MendsWhatTheMuxerMiscountsInAPacketOfSmallObjects)
{
    constexpr quint32 kSize = 2048;
    const asf::Header header = OneVideoStream(kSize);
    const QByteArray picture(11, 'r');
    QByteArray payloads;
    for (quint32 i = 0; i < 64; ++i)
        payloads += TimedPayload(0x01, quint8(i), 0, 11, 5000 + 33 * i + i / 3, picture, true);
    const QByteArray overflowed = MuxerPacket(kSize, 0x80 | 64, payloads);
    ASSERT_FALSE(asf::ParsePacket(overflowed.constData(), header)) << "asfmux's packet reads as damage";
    const auto mended = asf::MendPayloads(overflowed.constData(), kSize);
    ASSERT_TRUE(mended);
    ASSERT_EQ(mended->size(), int(kSize));
    const auto packet = asf::ParsePacket(mended->constData(), header);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->payloads.size(), 64u);
    for (quint32 i = 0; i < 64; ++i) {
        EXPECT_EQ(packet->payloads[i].mediaObject, i);
        EXPECT_EQ(packet->payloads[i].presentationMs, 5000 + 33 * i + i / 3) << i;
        EXPECT_EQ(packet->payloads[i].length, 11u);
    }
    EXPECT_EQ(quint8((*mended)[12]), 0x80 | 63) << "63 payloads, WORD lengths";

    // The next packet: the empty rest of object 63, then object 64.
    const QByteArray next = MuxerPacket(kSize, 0x80 | 2,
                                        TimedPayload(0x01, 63, 11, 11, 7100, {}, true) +
                                            TimedPayload(0x02, 0, 0, 11, 7110, QByteArray(11, 'a'), true));
    const auto mendedNext = asf::MendPayloads(next.constData(), kSize);
    ASSERT_TRUE(mendedNext);
    const auto nextPacket = asf::ParsePacket(mendedNext->constData(), header);
    ASSERT_TRUE(nextPacket);
    ASSERT_EQ(nextPacket->payloads.size(), 1u);
    EXPECT_EQ(nextPacket->payloads[0].stream, 2);
    EXPECT_EQ(nextPacket->payloads[0].presentationMs, 7110u);

    // A packet that parses and has nothing empty is left alone.
    EXPECT_FALSE(asf::MendPayloads(mendedNext->constData(), kSize));
}
