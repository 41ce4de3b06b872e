// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The objects of an ASF file as this program reads them: the Header object
// with its File Properties, Stream Properties and Header Extension (Extended
// Stream Properties) children, the Data object that follows it, and the
// objects after the data packets (Simple Index and others).
//
// Every object starts with a 16-byte GUID and a 64-bit size that counts the
// whole object. Offsets below are from the start of the object.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>
#include <vector>

namespace asf {

// GUIDs as they are stored in the file (the first three groups little-endian).
extern const QByteArray kHeaderGuid;
extern const QByteArray kFilePropertiesGuid;
extern const QByteArray kStreamPropertiesGuid;
extern const QByteArray kHeaderExtensionGuid;
extern const QByteArray kExtendedStreamPropertiesGuid;
extern const QByteArray kDataGuid;
extern const QByteArray kSimpleIndexGuid;
extern const QByteArray kVideoMediaGuid;
extern const QByteArray kAudioMediaGuid;
extern const QByteArray kPaddingGuid;
extern const QByteArray kStreamBitrateGuid;
extern const QByteArray kCodecListGuid;
extern const QByteArray kAudioSpreadGuid;        // an error correction type
extern const QByteArray kNoErrorCorrectionGuid;  // an error correction type

constexpr int kObjectHeaderSize = 24;      // GUID + size
constexpr int kHeaderObjectSize = 30;      // + child count, two reserved bytes
constexpr int kDataObjectHeaderSize = 50;  // + file id, total packets, reserved
constexpr int kSimpleIndexHeaderSize = 56;
constexpr int kSimpleIndexEntrySize = 6;   // packet number (4), packet count (2)

// The largest data packet read. ffmpeg's ASF writer makes them of at most
// 64 KiB, asfmux of 4800 bytes unless asked otherwise, this program of 4800.
constexpr quint32 kMaxPacketSize = 64 * 1024;
// Presentation times are 32-bit milliseconds; a longer preroll is no file's.
constexpr quint64 kMaxPrerollMs = 0xffffffffu;

// Fields of the File Properties object (offsets from its start).
namespace props {
constexpr int kFileId = 24;
constexpr int kFileSize = 40;
constexpr int kCreationDate = 48;  // FILETIME
constexpr int kDataPackets = 56;
constexpr int kPlayDuration = 64;  // 100 ns, preroll included
constexpr int kSendDuration = 72;  // 100 ns
constexpr int kPreroll = 80;       // milliseconds
constexpr int kFlags = 88;
constexpr int kMinPacketSize = 92;
constexpr int kMaxPacketSize = 96;
constexpr int kMaxBitrate = 100;
constexpr int kSize = 104;
constexpr quint32 kBroadcastFlag = 0x1;
constexpr quint32 kSeekableFlag = 0x2;
}  // namespace props

// Fields of the Data object.
namespace data {
constexpr int kSize = 16;
constexpr int kFileId = 24;
constexpr int kTotalPackets = 40;
}  // namespace data

struct StreamInfo {
    int number = 0;          // 1..127
    bool video = false;
    bool audio = false;
    quint32 avgBytesPerSecond = 0;  // audio: from its WAVEFORMATEX
    quint64 avgTimePerFrame = 0;    // 100 ns; from Extended Stream Properties, 0 when unknown
};

// What the header says, and where its fields are.
struct Header {
    qint64 headerSize = 0;       // the Header object's size
    qint64 filePropsOffset = 0;  // absolute offset of the File Properties object
    QByteArray fileId;
    quint64 fileSize = 0;
    quint64 dataPackets = 0;
    quint64 playDuration = 0;
    quint64 sendDuration = 0;
    quint64 prerollMs = 0;
    quint32 flags = 0;
    quint32 packetSize = 0;      // min = max packet size
    std::vector<StreamInfo> streams;

    qint64 dataOffset = 0;       // absolute offset of the Data object
    quint64 dataSize = 0;        // the Data object's size field
    quint64 dataTotalPackets = 0;

    qint64 PacketsStart() const { return dataOffset + kDataObjectHeaderSize; }
    const StreamInfo* Stream(int number) const;
    std::vector<int> VideoStreams() const;
};

// Reads the Header object and the Data object's header from the start of
// `file`. Returns none with *error set when the file does not start with a
// whole ASF header followed by a Data object, or when its packets are not of
// one fixed size of at most kMaxPacketSize (then this program cannot walk
// them). Reads only the objects it uses, a few hundred bytes of each.
std::optional<Header> ReadHeader(QIODevice& file, QString* error);

// An object found after the data packets.
struct TrailingObject {
    qint64 offset = 0;
    quint64 size = 0;
    QByteArray guid;
};
// Walks the objects from `from` to the end of the file, reading each one's
// GUID and size only. Returns none when the bytes there are not a sequence of
// whole objects, or are more than an index's few objects.
std::optional<std::vector<TrailingObject>> ReadTrailingObjects(QIODevice& file, qint64 from);

}  // namespace asf
