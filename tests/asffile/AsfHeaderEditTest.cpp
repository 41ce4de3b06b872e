// SPDX-License-Identifier: GPL-3.0-or-later
// The header a recording declares, rewritten again: in the same number of
// bytes while its padding has room, refused when it has none; and then the
// output rewrite still declares the packets' real size, so that readers find
// them. What it declares of the streams, read back by the tests' own reader.
#include "asffile/AsfBytes.h"
#include "asffile/AsfHeaderEdit.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfOutputRewriter.h"
#include "tests/asffile/AsfRecordings.h"
#include "tests/support/AsfReader.h"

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
    d.audio = {32000, 3000, 0, QStringLiteral("Windows Media Audio V2"), QString(), QByteArray::fromHex("6101"), 16};
    d.language = QStringLiteral("ja-JP");
    return d;
}

// The largest objects the packets held: a video frame, an audio block.
asf::Written SomeWriting(quint64 fileSize)
{
    return {fileSize, {{1, 23456}, {2, 743}}};
}

constexpr int kFileProps = asf::kHeaderObjectSize;  // the first object, as asfmux writes it

TEST(AsfHeaderEdit, RewritesInTheSameBytesWhileThePaddingHasRoom)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    const QByteArray header = file.left(int(asf::ReadU64(file.constData() + 16)));
    QString error;
    const auto declared = asf::DeclareHeader(header, SomeDeclaration(), SomeWriting(123456), &error);
    ASSERT_TRUE(declared) << error.toStdString();
    ASSERT_EQ(declared->size(), header.size());
    EXPECT_EQ(asf::ReadU64(declared->constData() + kFileProps + asf::props::kFileSize), 123456u);
    EXPECT_EQ(asf::ReadU64(declared->constData() + kFileProps + asf::props::kCreationDate), SomeDeclaration().creationFiletime);
    EXPECT_EQ(asf::ReadU32(declared->constData() + kFileProps + asf::props::kMaxBitrate), 532000u);
    EXPECT_TRUE(declared->contains(asf::kStreamBitrateGuid));
    EXPECT_TRUE(declared->contains(asf::kCodecListGuid));
    EXPECT_TRUE(declared->contains(asf::kPaddingGuid));
    // Its own output again: the new objects come from the room they held.
    const auto again = asf::DeclareHeader(*declared, SomeDeclaration(), SomeWriting(123456), &error);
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
    EXPECT_FALSE(asf::DeclareHeader(header, SomeDeclaration(), SomeWriting(0), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(AsfHeaderEdit, WithoutRoomTheFileStillDeclaresItsPackets)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    const QByteArray header = HeaderWithout(file, {asf::kPaddingGuid, asf::kStreamBitrateGuid, asf::kCodecListGuid});
    QString error;
    EXPECT_FALSE(asf::DeclareHeader(header, SomeDeclaration(), SomeWriting(0), &error));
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

// The streams as asfmux leaves them undeclared (bits per sample 0, the
// image size in bits) and as the rewrite declares them: with the bits per
// sample, the image size in bytes, a buffer window filled at the start, the
// largest objects the packets held, every stream seekable, and one language
// that every stream names (the recording's own list replaced).
TEST(AsfHeaderEdit, DeclaresTheStreamsAsPlayersShowThem)
{
    const QByteArray file = FileBytes(Recording(RecordingKind::Finished));
    ASSERT_GT(file.size(), 1000);
    QByteArray header = file.left(int(asf::ReadU64(file.constData() + 16)));
    // Stream Properties: the stream type at 24, its type-specific data at
    // 78; there the WAVEFORMATEX's bits per sample at 14, the picture's
    // width and height at 0 and 4 and the BITMAPINFOHEADER's image size at
    // 31.
    const int audio = header.indexOf(asf::kAudioMediaGuid) - 24;
    const int video = header.indexOf(asf::kVideoMediaGuid) - 24;
    ASSERT_GT(audio, 0);
    ASSERT_GT(video, 0);
    const quint32 pixels = asf::ReadU32(header.constData() + video + 78) * asf::ReadU32(header.constData() + video + 82);
    ASSERT_GT(pixels, 0u);
    asf::WriteLe(header.data() + audio + 78 + 14, 0, 2);
    asf::WriteLe(header.data() + video + 78 + 31, pixels * 24, 4);

    asf::Declared d = SomeDeclaration();
    d.audio.bitsPerSample = 24;
    d.language = QStringLiteral("en-US");
    QString error;
    const auto declared = asf::DeclareHeader(header, d, SomeWriting(123456), &error);
    ASSERT_TRUE(declared) << error.toStdString();
    const asfread::AsfFile before = asfread::ParseAsf(std::vector<uint8_t>(header.begin(), header.end()));
    const asfread::AsfFile after = asfread::ParseAsf(std::vector<uint8_t>(declared->begin(), declared->end()));
    ASSERT_EQ(before.error, "");
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(before.FirstStream(asfread::ids::kAudioMedia)->bitsPerSample, 0);
    EXPECT_EQ(before.FirstStream(asfread::ids::kVideoMedia)->imageSize, pixels * 24);

    const asfread::StreamProperties* v = after.FirstStream(asfread::ids::kVideoMedia);
    const asfread::StreamProperties* a = after.FirstStream(asfread::ids::kAudioMedia);
    ASSERT_TRUE(v && a);
    ASSERT_EQ(v->number, 1);
    ASSERT_EQ(a->number, 2);
    EXPECT_EQ(a->bitsPerSample, 24);
    EXPECT_EQ(v->bitCount, 24);
    EXPECT_EQ(v->width * v->height, pixels);
    EXPECT_EQ(v->imageSize, pixels * 24 / 8);
    EXPECT_EQ(after.languages, std::vector<std::string>{"en-US"});

    const struct {
        int stream;
        uint32_t largest;
    } cases[] = {{1, 23456}, {2, 743}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const asfread::ExtendedStreamProperties* x = after.Extended(c.stream);
        ASSERT_TRUE(x);
        EXPECT_EQ(x->bufferSize, 3000u);
        EXPECT_EQ(x->initialBufferFullness, 3000u);
        EXPECT_EQ(x->alternateInitialBufferFullness, 3000u);
        EXPECT_EQ(x->maxObjectSize, c.largest);
        EXPECT_EQ(x->flags & 0x2, 0x2u);
        EXPECT_EQ(x->languageIndex, 0);
    }
}

}  // namespace
