// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfObjects.h"

#include "asffile/AsfBytes.h"

#include <algorithm>

namespace asf {

const QByteArray kHeaderGuid = QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kFilePropertiesGuid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray kStreamPropertiesGuid = QByteArray::fromHex("9107dcb7b7a9cf118ee600c00c205365");
const QByteArray kHeaderExtensionGuid = QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kExtendedStreamPropertiesGuid = QByteArray::fromHex("cba5e61472c632438399a96952065b5a");
const QByteArray kDataGuid = QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
const QByteArray kSimpleIndexGuid = QByteArray::fromHex("90080033b1e5cf1189f400a0c90349cb");
const QByteArray kVideoMediaGuid = QByteArray::fromHex("c0ef19bc4d5bcf11a8fd00805f5c442b");
const QByteArray kAudioMediaGuid = QByteArray::fromHex("409e69f84d5bcf11a8fd00805f5c442b");
const QByteArray kPaddingGuid = QByteArray::fromHex("74d40618dfca0945a4ba9aabcb96aae8");
const QByteArray kStreamBitrateGuid = QByteArray::fromHex("ce75f87b8d46d1118d82006097c9a2b2");
const QByteArray kCodecListGuid = QByteArray::fromHex("4052d1861d31d011a3a400a0c90348f6");
const QByteArray kAudioSpreadGuid = QByteArray::fromHex("50cdc3bf8f61cf118bb200aa00b4e220");
const QByteArray kNoErrorCorrectionGuid = QByteArray::fromHex("0057fb20555bcf11a8fd00805f5c442b");

namespace {

// A header larger than this is not one this program wrote.
constexpr qint64 kMaxHeaderSize = 64 * 1024 * 1024;
// More objects than this after the packets are no index of a recording.
constexpr size_t kMaxTrailingObjects = 1024;

// Stream Properties: stream type, type-specific data length, flags, data.
constexpr int kStreamType = 24;
constexpr int kTypeSpecificLength = 64;
constexpr int kStreamFlags = 72;
constexpr int kTypeSpecificData = 78;
constexpr int kWaveAvgBytesPerSecond = 8;
// What is read of a Stream Properties object: up to the WAVEFORMATEX's
// average bytes a second.
constexpr int kStreamPropsRead = kTypeSpecificData + kWaveAvgBytesPerSecond + 4;
// Header Extension: its children start at 46.
constexpr int kExtensionDataSize = 42;
constexpr int kExtensionData = 46;
// Extended Stream Properties.
constexpr int kEspStreamNumber = 72;
constexpr int kEspAvgTimePerFrame = 76;
constexpr int kEspMinSize = 88;

bool GuidAt(const QByteArray& bytes, qint64 at, const QByteArray& guid)
{
    return at >= 0 && at + 16 <= bytes.size() && bytes.mid(int(at), 16) == guid;
}

// `count` bytes at `at`; fewer when the file ends or cannot be read.
QByteArray ReadAt(QIODevice& file, qint64 at, qint64 count)
{
    return file.seek(at) ? file.read(count) : QByteArray();
}

// Calls visit(offset, size, guid) for each whole object in [from, to) of the
// file, reading only the objects' GUID and size. Returns false when an
// object's size does not fit.
template <typename Visit>
bool WalkObjects(QIODevice& file, qint64 from, qint64 to, Visit visit)
{
    qint64 at = from;
    while (at + kObjectHeaderSize <= to) {
        const QByteArray head = ReadAt(file, at, kObjectHeaderSize);
        if (head.size() != kObjectHeaderSize)
            return false;
        const quint64 size = ReadU64(head.constData() + 16);
        if (size < quint64(kObjectHeaderSize) || size > quint64(to - at))
            return false;
        visit(at, qint64(size), head.left(16));
        at += qint64(size);
    }
    return at == to;
}

StreamInfo& StreamEntry(Header& header, int number)
{
    for (StreamInfo& s : header.streams) {
        if (s.number == number)
            return s;
    }
    header.streams.push_back(StreamInfo{});
    header.streams.back().number = number;
    return header.streams.back();
}

// `o` holds the object's first bytes (at most kStreamPropsRead), `size` is
// its whole size.
void ReadStreamProperties(const QByteArray& o, qint64 size, Header& header)
{
    if (size < kTypeSpecificData || o.size() < kTypeSpecificData)
        return;
    const char* p = o.constData();
    const int number = ReadU16(p + kStreamFlags) & 0x7f;
    if (number == 0)
        return;
    StreamInfo& stream = StreamEntry(header, number);
    stream.video = GuidAt(o, kStreamType, kVideoMediaGuid);
    stream.audio = GuidAt(o, kStreamType, kAudioMediaGuid);
    const quint32 specific = ReadU32(p + kTypeSpecificLength);
    if (stream.audio && specific >= kWaveAvgBytesPerSecond + 4 && kTypeSpecificData + qint64(specific) <= size &&
        o.size() >= kStreamPropsRead)
        stream.avgBytesPerSecond = ReadU32(p + kTypeSpecificData + kWaveAvgBytesPerSecond);
}

void ReadHeaderExtension(QIODevice& file, qint64 at, qint64 size, Header& header)
{
    const QByteArray head = ReadAt(file, at, kExtensionData);
    if (size < kExtensionData || head.size() != kExtensionData)
        return;
    const qint64 dataSize = ReadU32(head.constData() + kExtensionDataSize);
    if (kExtensionData + dataSize > size)
        return;
    WalkObjects(file, at + kExtensionData, at + kExtensionData + dataSize,
                [&](qint64 child, qint64 childSize, const QByteArray& guid) {
                    if (guid != kExtendedStreamPropertiesGuid || childSize < kEspMinSize)
                        return;
                    const QByteArray o = ReadAt(file, child, kEspMinSize);
                    if (o.size() != kEspMinSize)
                        return;
                    const int number = ReadU16(o.constData() + kEspStreamNumber) & 0x7f;
                    if (number != 0)
                        StreamEntry(header, number).avgTimePerFrame = ReadU64(o.constData() + kEspAvgTimePerFrame);
                });
}

std::optional<Header> Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

}  // namespace

const StreamInfo* Header::Stream(int number) const
{
    for (const StreamInfo& s : streams) {
        if (s.number == number)
            return &s;
    }
    return nullptr;
}

std::vector<int> Header::VideoStreams() const
{
    std::vector<int> numbers;
    for (const StreamInfo& s : streams) {
        if (s.video)
            numbers.push_back(s.number);
    }
    return numbers;
}

std::optional<Header> ReadHeader(QIODevice& file, QString* error)
{
    const qint64 fileSize = file.size();
    const QByteArray start = ReadAt(file, 0, kHeaderObjectSize);
    if (start.size() < kHeaderObjectSize || !GuidAt(start, 0, kHeaderGuid))
        return Fail(error, QStringLiteral("not an ASF file"));

    Header header;
    const quint64 headerSize = ReadU64(start.constData() + 16);
    if (headerSize < quint64(kHeaderObjectSize + props::kSize) || headerSize > quint64(kMaxHeaderSize))
        return Fail(error, QStringLiteral("not an ASF file (header size %1)").arg(headerSize));
    header.headerSize = qint64(headerSize);
    if (header.headerSize + kDataObjectHeaderSize > fileSize)
        return Fail(error, QStringLiteral("the file ends inside its header"));

    // Only the objects this program reads are read, each only as far as it
    // needs: a header's declared sizes cost no memory.
    bool haveProps = false;
    const bool whole = WalkObjects(file, kHeaderObjectSize, header.headerSize,
                                   [&](qint64 at, qint64 size, const QByteArray& guid) {
        if (guid == kFilePropertiesGuid && size >= props::kSize && !haveProps) {
            const QByteArray o = ReadAt(file, at, props::kSize);
            if (o.size() != props::kSize)
                return;
            const char* p = o.constData();
            haveProps = true;
            header.filePropsOffset = at;
            header.fileId = o.mid(props::kFileId, 16);
            header.fileSize = ReadU64(p + props::kFileSize);
            header.dataPackets = ReadU64(p + props::kDataPackets);
            header.playDuration = ReadU64(p + props::kPlayDuration);
            header.sendDuration = ReadU64(p + props::kSendDuration);
            header.prerollMs = ReadU64(p + props::kPreroll);
            header.flags = ReadU32(p + props::kFlags);
            const quint32 minSize = ReadU32(p + props::kMinPacketSize);
            const quint32 maxSize = ReadU32(p + props::kMaxPacketSize);
            header.packetSize = minSize == maxSize ? minSize : 0;
        } else if (guid == kStreamPropertiesGuid) {
            ReadStreamProperties(ReadAt(file, at, std::min<qint64>(size, kStreamPropsRead)), size, header);
        } else if (guid == kHeaderExtensionGuid) {
            ReadHeaderExtension(file, at, size, header);
        }
    });
    if (!whole || !haveProps)
        return Fail(error, QStringLiteral("the ASF header is damaged"));
    if (header.packetSize < 32)
        return Fail(error, QStringLiteral("the data packets are not of one fixed size"));
    if (header.packetSize > kMaxPacketSize)
        return Fail(error, QStringLiteral("data packets of %1 bytes, more than the %2 an ASF writer makes")
                               .arg(header.packetSize)
                               .arg(kMaxPacketSize));
    if (header.prerollMs > kMaxPrerollMs)
        return Fail(error, QStringLiteral("a preroll of %1 ms").arg(header.prerollMs));
    if (header.streams.empty())
        return Fail(error, QStringLiteral("the ASF header declares no stream"));

    header.dataOffset = header.headerSize;
    const QByteArray d = ReadAt(file, header.dataOffset, kDataObjectHeaderSize);
    if (d.size() != kDataObjectHeaderSize)
        return Fail(error, QStringLiteral("cannot read the header"));
    if (!GuidAt(d, 0, kDataGuid))
        return Fail(error, QStringLiteral("no data object after the ASF header"));
    header.dataSize = ReadU64(d.constData() + data::kSize);
    header.dataTotalPackets = ReadU64(d.constData() + data::kTotalPackets);
    return header;
}

std::optional<std::vector<TrailingObject>> ReadTrailingObjects(QIODevice& file, qint64 from)
{
    std::vector<TrailingObject> objects;
    const qint64 end = file.size();
    qint64 at = from;
    while (at < end) {
        if (end - at < kObjectHeaderSize || objects.size() == kMaxTrailingObjects)
            return std::nullopt;
        const QByteArray head = ReadAt(file, at, kObjectHeaderSize);
        if (head.size() != kObjectHeaderSize)
            return std::nullopt;
        const quint64 size = ReadU64(head.constData() + 16);
        if (size < quint64(kObjectHeaderSize) || size > quint64(end - at))
            return std::nullopt;
        objects.push_back(TrailingObject{at, size, head.left(16)});
        at += qint64(size);
    }
    return objects;
}

}  // namespace asf
