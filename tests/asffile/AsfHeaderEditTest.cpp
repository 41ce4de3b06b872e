// The header a recording declares, rewritten again: in the same number of
// bytes while its padding has room, refused when it has none; and then the
// output rewrite still declares the packets' real size, so that readers find
// them.
#include "asffile/AsfBytes.h"
#include "asffile/AsfHeaderEdit.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfOutputRewriter.h"
#include "tests/asffile/AsfRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The recording's Header object without the objects whose GUIDs are given.
QByteArray HeaderWithout(const QByteArray& file, const std::vector<QByteArray>& dropped)
{
    const quint64 size = asf::ReadU64(file.constData() + 16);
    QByteArray kept;
    quint32 count = 0;
    for (qint64 at = asf::kHeaderObjectSize; at < qint64(size);) {
        const quint64 objectSize = asf::ReadU64(file.constData() + at + 16);
        const QByteArray object = file.mid(int(at), int(objectSize));
        if (std::find(dropped.begin(), dropped.end(), object.left(16)) == dropped.end()) {
            kept += object;
            ++count;
        }
        at += qint64(objectSize);
    }
    QByteArray header = file.left(asf::kHeaderObjectSize) + kept;
    asf::WriteLe(header.data() + 16, quint64(header.size()), 8);
    asf::WriteLe(header.data() + 24, count, 4);
    return header;
}

asf::Declared SomeDeclaration()
{
    asf::Declared d;
    d.creationFiletime = asf::FiletimeFromUnixMs(1781604000000);  // 2026-06-16 10:00 UTC
    d.packetSize = 4800;
    d.video = {500000, 3000, 400000, QStringLiteral("Windows Media Video 8"), QStringLiteral("WMV2"),
               QByteArrayLiteral("WMV2")};
    d.audio = {32000, 3000, 0, QStringLiteral("Windows Media Audio V2"), QString(), QByteArray::fromHex("6101")};
    return d;
}

constexpr int kFileProps = asf::kHeaderObjectSize;  // the first object, as asfmux writes it

TEST(AsfHeaderEdit, RewritesInTheSameBytesWhileThePaddingHasRoom)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    const QByteArray header = file.left(int(asf::ReadU64(file.constData() + 16)));
    QString error;
    const auto declared = asf::DeclareHeader(header, SomeDeclaration(), 123456, &error);
    ASSERT_TRUE(declared) << error.toStdString();
    ASSERT_EQ(declared->size(), header.size());
    EXPECT_EQ(asf::ReadU64(declared->constData() + kFileProps + asf::props::kFileSize), 123456u);
    EXPECT_EQ(asf::ReadU64(declared->constData() + kFileProps + asf::props::kCreationDate), SomeDeclaration().creationFiletime);
    EXPECT_EQ(asf::ReadU32(declared->constData() + kFileProps + asf::props::kMaxBitrate), 532000u);
    EXPECT_TRUE(declared->contains(asf::kStreamBitrateGuid));
    EXPECT_TRUE(declared->contains(asf::kCodecListGuid));
    EXPECT_TRUE(declared->contains(asf::kPaddingGuid));
    // Its own output again: the new objects come from the room they held.
    const auto again = asf::DeclareHeader(*declared, SomeDeclaration(), 123456, &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(*again, *declared);
}

// An object whose size would take the walk past the header's end, even
// round 2^64 and back onto an object before it, is refused (found by the
// fuzzer: such a size once walked the same objects for good).
TEST(AsfHeaderEdit, AnObjectSizePastTheHeadersEndIsRefused)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    QByteArray header = file.left(int(asf::ReadU64(file.constData() + 16)));
    const quint64 first = asf::ReadU64(header.constData() + kFileProps + 16);
    asf::WriteLe(header.data() + kFileProps + first + 16, quint64(0) - first, 8);
    QString error;
    EXPECT_FALSE(asf::DeclareHeader(header, SomeDeclaration(), 0, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AsfHeaderEdit, WithoutRoomTheFileStillDeclaresItsPackets)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    const QByteArray header = HeaderWithout(file, {asf::kPaddingGuid, asf::kStreamBitrateGuid, asf::kCodecListGuid});
    QString error;
    EXPECT_FALSE(asf::DeclareHeader(header, SomeDeclaration(), 0, &error));
    EXPECT_FALSE(error.isEmpty());

    // The muxer's header and Data object header, with packets 3 bytes smaller.
    QByteArray head = header + file.mid(int(asf::ReadU64(file.constData() + 16)), asf::kDataObjectHeaderSize);
    asf::WriteLe(head.data() + kFileProps + asf::props::kMinPacketSize, 4797, 4);
    asf::WriteLe(head.data() + kFileProps + asf::props::kMaxPacketSize, 4797, 4);
    asf::AsfOutputRewriter rewriter(SomeDeclaration(), 4797);
    const QByteArray out = rewriter.Rewrite(0, head);
    ASSERT_EQ(out.size(), head.size());
    EXPECT_EQ(asf::ReadU32(out.constData() + kFileProps + asf::props::kMinPacketSize), 4800u);
    EXPECT_EQ(asf::ReadU32(out.constData() + kFileProps + asf::props::kMaxPacketSize), 4800u);
    EXPECT_FALSE(rewriter.Problem().isEmpty());
}

}  // namespace
