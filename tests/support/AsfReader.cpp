// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/AsfReader.h"
#include <QFile>
#include <cstdio>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace asfread {

Guid Guid::FromText(const char* text)
{
    // 8-4-4-4-12 hex digits; the first three groups little-endian.
    unsigned v[11] = {};
    std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                &v[8], &v[9], &v[10]);
    Guid g;
    for (int i = 0; i < 4; ++i)
        g.bytes[i] = uint8_t(v[0] >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        g.bytes[4 + i] = uint8_t(v[1] >> (8 * i));
        g.bytes[6 + i] = uint8_t(v[2] >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        g.bytes[8 + i] = uint8_t(v[3 + i]);
    return g;
}

std::string Guid::Text() const
{
    char out[40];
    const auto& b = bytes;
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                  b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
}

namespace ids {
const Guid kHeader = Guid::FromText("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const Guid kData = Guid::FromText("75B22636-668E-11CF-A6D9-00AA0062CE6C");
const Guid kSimpleIndex = Guid::FromText("33000890-E5B1-11CF-89F4-00A0C90349CB");
const Guid kIndex = Guid::FromText("D6E229D3-35DA-11D1-9034-00A0C90349BE");
const Guid kFileProperties = Guid::FromText("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const Guid kStreamProperties = Guid::FromText("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const Guid kHeaderExtension = Guid::FromText("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const Guid kCodecList = Guid::FromText("86D15240-311D-11D0-A3A4-00A0C90348F6");
const Guid kStreamBitrateProperties = Guid::FromText("7BF875CE-468D-11D1-8D82-006097C9A2B2");
const Guid kPadding = Guid::FromText("1806D474-CADF-4509-A4BA-9AABCB96AAE8");
const Guid kExtendedStreamProperties = Guid::FromText("14E6A5CB-C672-4332-8399-A96952065B5A");
const Guid kLanguageList = Guid::FromText("7C4346A9-EFE0-4BFC-B229-393EDE415C85");
const Guid kAudioMedia = Guid::FromText("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const Guid kVideoMedia = Guid::FromText("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B");
const Guid kNoErrorCorrection = Guid::FromText("20FB5700-5B55-11CF-A8FD-00805F5C442B");
const Guid kAudioSpread = Guid::FromText("BFC3CD50-618F-11CF-8BB2-00AA00B4E220");
}  // namespace ids

namespace {

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian reads within [begin, end) of the file; running past the end
// is a parse error naming what was being read and where.
class Cursor {
public:
    Cursor(const std::vector<uint8_t>& bytes, uint64_t begin, uint64_t end, std::string what)
        : bytes_(bytes), pos_(begin), end_(end), what_(std::move(what))
    {
        if (end_ > bytes_.size() || pos_ > end_)
            Fail("runs past the end of the file");
    }
    uint64_t Pos() const { return pos_; }
    uint64_t Left() const { return end_ - pos_; }
    uint64_t Read(int size)
    {
        Need(size);
        uint64_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= uint64_t(bytes_[pos_ + i]) << (8 * i);
        pos_ += size;
        return v;
    }
    uint8_t U8() { return uint8_t(Read(1)); }
    uint16_t U16() { return uint16_t(Read(2)); }
    uint32_t U32() { return uint32_t(Read(4)); }
    uint64_t U64() { return Read(8); }
    // A field whose size is given by a 2-bit length type: absent, byte, word, dword.
    uint32_t Sized(int lengthType)
    {
        static const int kSizes[] = {0, 1, 2, 4};
        return uint32_t(Read(kSizes[lengthType & 3]));
    }
    Guid ReadGuid()
    {
        Need(16);
        Guid g;
        std::copy(bytes_.begin() + pos_, bytes_.begin() + pos_ + 16, g.bytes.begin());
        pos_ += 16;
        return g;
    }
    std::vector<uint8_t> Bytes(uint64_t size)
    {
        Need(size);
        std::vector<uint8_t> out(bytes_.begin() + pos_, bytes_.begin() + pos_ + size);
        pos_ += size;
        return out;
    }
    void Skip(uint64_t size)
    {
        Need(size);
        pos_ += size;
    }
    // UTF-16LE characters, without the trailing NUL, as UTF-8.
    std::string Utf16(uint64_t chars)
    {
        const std::vector<uint8_t> raw = Bytes(chars * 2);
        std::u16string text;
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            text.push_back(char16_t(raw[i] | raw[i + 1] << 8));
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        return QString::fromStdU16String(text).toStdString();
    }
    [[noreturn]] void Fail(const std::string& message) const
    {
        throw ParseError(message + " (" + what_ + ", at byte " + std::to_string(pos_) + ")");
    }

private:
    void Need(uint64_t size) const
    {
        if (size > end_ - pos_)
            Fail("needs " + std::to_string(size) + " bytes, " + std::to_string(end_ - pos_) + " left");
    }
    const std::vector<uint8_t>& bytes_;
    uint64_t pos_;
    uint64_t end_;
    std::string what_;
};

// An object's GUID and size at the cursor; the size must fit in [pos, end).
ObjectEntry ReadObjectEntry(Cursor& c)
{
    ObjectEntry e;
    e.offset = c.Pos();
    e.id = c.ReadGuid();
    e.size = c.U64();
    if (e.size < 24 || e.size - 24 > c.Left())
        c.Fail("object " + e.id.Text() + " of size " + std::to_string(e.size) + " does not fit");
    return e;
}

void ReadFileProperties(Cursor c, AsfFile& file)
{
    FileProperties p;
    c.ReadGuid();  // file id
    p.fileSize = c.U64();
    p.creationDate = c.U64();
    p.dataPacketsCount = c.U64();
    p.playDuration = c.U64();
    p.sendDuration = c.U64();
    p.preroll = c.U64();
    p.flags = c.U32();
    p.minDataPacketSize = c.U32();
    p.maxDataPacketSize = c.U32();
    p.maxBitrate = c.U32();
    file.fileProperties = p;
}

StreamProperties ReadStreamProperties(Cursor c)
{
    StreamProperties s;
    s.type = c.ReadGuid();
    s.errorCorrectionType = c.ReadGuid();
    s.timeOffset = c.U64();
    const uint32_t typeDataLength = c.U32();
    const uint32_t errorCorrectionLength = c.U32();
    const uint16_t flags = c.U16();
    s.number = flags & 0x7f;
    s.encrypted = flags & 0x8000;
    c.U32();  // reserved
    const uint64_t typeDataStart = c.Pos();
    if (s.IsAudio() && typeDataLength >= 16) {
        s.formatTag = c.U16();
        s.channels = c.U16();
        s.sampleRate = c.U32();
        s.avgBytesPerSec = c.U32();
        s.blockAlign = c.U16();
        s.bitsPerSample = c.U16();
    } else if (s.IsVideo() && typeDataLength >= 11 + 40) {
        s.width = c.U32();
        s.height = c.U32();
        c.U8();   // reserved
        c.U16();  // format data size
        c.U32();  // BITMAPINFOHEADER: size
        c.U32();  // width
        c.U32();  // height
        c.U16();  // planes
        s.bitCount = c.U16();
        const uint32_t compression = c.U32();
        for (int i = 0; i < 4; ++i)
            s.fourcc.push_back(char(compression >> (8 * i)));
        s.imageSize = c.U32();
    }
    c.Skip(typeDataLength - (c.Pos() - typeDataStart));
    s.errorCorrectionData = c.Bytes(errorCorrectionLength);
    return s;
}

ExtendedStreamProperties ReadExtendedStreamProperties(Cursor c)
{
    ExtendedStreamProperties x;
    x.startTime = c.U64();
    x.endTime = c.U64();
    x.dataBitrate = c.U32();
    x.bufferSize = c.U32();
    x.initialBufferFullness = c.U32();
    x.alternateDataBitrate = c.U32();
    x.alternateBufferSize = c.U32();
    x.alternateInitialBufferFullness = c.U32();
    x.maxObjectSize = c.U32();
    x.flags = c.U32();
    x.streamNumber = c.U16();
    x.languageIndex = c.U16();
    x.averageTimePerFrame = c.U64();
    const uint16_t names = c.U16();
    const uint16_t extensionSystems = c.U16();
    for (int i = 0; i < names; ++i) {
        c.U16();  // language index
        c.Skip(c.U16());
    }
    for (int i = 0; i < extensionSystems; ++i) {
        c.ReadGuid();
        c.U16();  // data size
        c.Skip(c.U32());
    }
    // What is left may be an embedded stream properties object; not needed here.
    return x;
}

// Each record: a byte count, then the tag in UTF-16 with its NUL.
std::vector<std::string> ReadLanguageList(Cursor c)
{
    std::vector<std::string> tags(c.U16());
    for (auto& tag : tags)
        tag = c.Utf16(c.U8() / 2);
    return tags;
}

std::vector<BitrateRecord> ReadBitrates(Cursor c)
{
    std::vector<BitrateRecord> records(c.U16());
    for (auto& r : records) {
        r.streamNumber = c.U16() & 0x7f;
        r.averageBitrate = c.U32();
    }
    return records;
}

std::vector<CodecEntry> ReadCodecList(Cursor c)
{
    c.ReadGuid();  // reserved
    const uint32_t count = c.U32();
    std::vector<CodecEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        CodecEntry e;
        e.type = c.U16();
        e.name = c.Utf16(c.U16());
        e.description = c.Utf16(c.U16());
        e.information = c.Bytes(c.U16());
        entries.push_back(std::move(e));
    }
    return entries;
}

void ReadHeaderExtension(Cursor c, AsfFile& file)
{
    c.ReadGuid();  // reserved: ABD3D211-A9BA-11CF-8EE6-00C00C205365
    c.U16();       // reserved: 6
    const uint32_t dataSize = c.U32();
    if (dataSize > c.Left())
        c.Fail("header extension data of " + std::to_string(dataSize) + " bytes does not fit");
    const uint64_t end = c.Pos() + dataSize;
    while (c.Pos() < end) {
        const ObjectEntry e = ReadObjectEntry(c);
        file.extensionObjects.push_back(e);
        if (e.id == ids::kExtendedStreamProperties)
            file.extendedStreams.push_back(ReadExtendedStreamProperties(c));
        else if (e.id == ids::kLanguageList)
            file.languages = ReadLanguageList(c);
        c.Skip(e.size - 24);
    }
}

void ReadHeader(const std::vector<uint8_t>& bytes, const ObjectEntry& header, AsfFile& file)
{
    Cursor c(bytes, header.offset + 24, header.offset + header.size, "header object");
    const uint32_t count = c.U32();
    c.U8();  // reserved: 1
    c.U8();  // reserved: 2
    for (uint32_t i = 0; i < count; ++i) {
        const ObjectEntry e = ReadObjectEntry(c);
        file.headerObjects.push_back(e);
        if (e.id == ids::kFileProperties)
            ReadFileProperties(Cursor(bytes, c.Pos(), e.offset + e.size, "file properties"), file);
        else if (e.id == ids::kStreamProperties)
            file.streams.push_back(
                ReadStreamProperties(Cursor(bytes, c.Pos(), e.offset + e.size, "stream properties")));
        else if (e.id == ids::kHeaderExtension)
            ReadHeaderExtension(Cursor(bytes, c.Pos(), e.offset + e.size, "header extension"), file);
        else if (e.id == ids::kStreamBitrateProperties)
            file.bitrates = ReadBitrates(Cursor(bytes, c.Pos(), e.offset + e.size, "stream bitrate properties"));
        else if (e.id == ids::kCodecList)
            file.codecs = ReadCodecList(Cursor(bytes, c.Pos(), e.offset + e.size, "codec list"));
        else if (e.id == ids::kPadding)
            file.paddingSize = e.size;
        c.Skip(e.size - 24);
    }
}

// One payload's fields up to its data: stream, object number, offset,
// replicated data.
Payload ReadPayloadHead(Cursor& c, uint8_t propertyFlags)
{
    Payload p;
    const uint8_t stream = c.U8();
    p.streamNumber = stream & 0x7f;
    p.keyFrame = stream & 0x80;
    p.objectNumber = c.Sized(propertyFlags >> 4);
    p.offsetIntoObject = c.Sized(propertyFlags >> 2);
    p.replicatedLength = c.Sized(propertyFlags);
    if (p.replicatedLength == 1) {
        p.compressed = true;
        p.presentationTime = p.offsetIntoObject;
        p.presentationTimeDelta = c.U8();
    } else if (p.replicatedLength >= 8) {
        p.objectSize = c.U32();
        p.presentationTime = c.U32();
        c.Skip(p.replicatedLength - 8);
    } else if (p.replicatedLength != 0) {
        c.Fail("replicated data of " + std::to_string(p.replicatedLength) + " bytes");
    } else {
        c.Fail("a payload without replicated data");
    }
    return p;
}

// The data of a payload: `length` bytes, split into sub-payloads when compressed.
void ReadPayloadData(Cursor& c, Payload& p, uint32_t length)
{
    p.dataLength = length;
    if (!p.compressed) {
        c.Skip(length);
        return;
    }
    Cursor sub(c);
    const uint64_t end = c.Pos() + length;
    c.Skip(length);
    while (sub.Pos() < end) {
        const uint8_t size = sub.U8();
        if (size > end - sub.Pos())
            sub.Fail("a sub-payload runs past its payload");
        sub.Skip(size);
        p.subPayloadLengths.push_back(size);
    }
}

Packet ReadPacket(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t end, uint32_t fixedSize)
{
    Packet p;
    p.offset = offset;
    Cursor c(bytes, offset, end, "data packet at " + std::to_string(offset));
    uint8_t flags = c.U8();
    if (flags & 0x80) {
        p.errorCorrectionPresent = true;
        p.errorCorrectionLength = flags & 0x0f;
        if (flags & 0x60)
            c.Fail("error correction length type is not 00");
        if (flags & 0x10)
            c.Fail("opaque data present");
        c.Skip(p.errorCorrectionLength);
        flags = c.U8();
    }
    const uint8_t lengthFlags = flags;
    const uint8_t propertyFlags = c.U8();
    if ((propertyFlags >> 6) != 1)
        c.Fail("stream number length type is not byte");
    p.multiplePayloads = lengthFlags & 1;
    if ((lengthFlags >> 5) & 3)
        p.packetLength = c.Sized(lengthFlags >> 5);
    p.sequence = c.Sized(lengthFlags >> 1);
    p.paddingLength = c.Sized(lengthFlags >> 3);
    p.sendTime = c.U32();
    p.duration = c.U16();
    const uint32_t length = p.packetLength ? *p.packetLength : fixedSize;
    if (length == 0 || length > end - offset)
        c.Fail("packet length " + std::to_string(length) + " does not fit");
    if (p.paddingLength > length)
        c.Fail("padding longer than the packet");
    const uint64_t payloadsEnd = offset + length - p.paddingLength;
    if (c.Pos() > payloadsEnd)
        c.Fail("padding covers the packet's header");
    Cursor body(bytes, c.Pos(), payloadsEnd, "payloads of the packet at " + std::to_string(offset));
    if (!p.multiplePayloads) {
        Payload payload = ReadPayloadHead(body, propertyFlags);
        ReadPayloadData(body, payload, uint32_t(body.Left()));
        p.payloads.push_back(payload);
        return p;
    }
    const uint8_t payloadFlags = body.U8();
    const int count = payloadFlags & 0x3f;
    if (count == 0)
        body.Fail("a packet of multiple payloads with none");
    for (int i = 0; i < count; ++i) {
        Payload payload = ReadPayloadHead(body, propertyFlags);
        const uint32_t dataLength = body.Sized(payloadFlags >> 6);
        ReadPayloadData(body, payload, dataLength);
        p.payloads.push_back(payload);
    }
    return p;
}

void ReadData(const std::vector<uint8_t>& bytes, const ObjectEntry& data, AsfFile& file)
{
    Cursor c(bytes, data.offset + 24, data.offset + data.size, "data object");
    c.ReadGuid();  // file id
    file.dataObjectPackets = c.U64();
    c.U16();  // reserved
    if (!file.fileProperties)
        c.Fail("data before the file properties");
    const FileProperties& props = *file.fileProperties;
    // Packets are all of the fixed size when the header says so; otherwise
    // each one gives its length.
    const uint32_t fixedSize = props.minDataPacketSize == props.maxDataPacketSize ? props.maxDataPacketSize : 0;
    uint64_t pos = c.Pos();
    const uint64_t end = data.offset + data.size;
    while (pos < end) {
        const Packet p = ReadPacket(bytes, pos, end, fixedSize);
        file.packets.push_back(p);
        const uint64_t step = fixedSize ? fixedSize : *p.packetLength;
        pos += step;
    }
}

SimpleIndex ReadSimpleIndex(Cursor c)
{
    SimpleIndex index;
    c.ReadGuid();  // file id
    index.interval = c.U64();
    index.maxPacketCount = c.U32();
    index.entriesCount = c.U32();
    c.Skip(uint64_t(index.entriesCount) * 6);
    return index;
}

}  // namespace

int64_t FileProperties::CreationMsSinceEpoch() const
{
    constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970-01-01 as a FILETIME
    return (int64_t(creationDate) - kUnixEpoch) / 10000;
}

std::optional<AudioSpread> StreamProperties::Spread() const
{
    if (errorCorrectionType != ids::kAudioSpread || errorCorrectionData.size() < 7)
        return std::nullopt;
    const auto& d = errorCorrectionData;
    AudioSpread s;
    s.span = d[0];
    s.virtualPacketLength = uint16_t(d[1] | d[2] << 8);
    s.virtualChunkLength = uint16_t(d[3] | d[4] << 8);
    s.silenceDataLength = uint16_t(d[5] | d[6] << 8);
    return s;
}

const StreamProperties* AsfFile::Stream(int number) const
{
    for (const auto& s : streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

const StreamProperties* AsfFile::FirstStream(const Guid& type) const
{
    for (const auto& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

const ExtendedStreamProperties* AsfFile::Extended(int streamNumber) const
{
    for (const auto& x : extendedStreams)
        if (x.streamNumber == streamNumber)
            return &x;
    return nullptr;
}

std::optional<uint32_t> AsfFile::Bitrate(int streamNumber) const
{
    if (bitrates)
        for (const auto& r : *bitrates)
            if (r.streamNumber == streamNumber)
                return r.averageBitrate;
    return std::nullopt;
}

int AsfFile::Count(const Guid& headerObject) const
{
    int n = 0;
    for (const auto& e : headerObjects)
        n += e.id == headerObject;
    return n;
}

std::vector<MediaObject> MediaObjects(const AsfFile& file, int streamNumber)
{
    std::vector<MediaObject> objects;
    for (const Packet& packet : file.packets)
        for (const Payload& payload : packet.payloads) {
            if (payload.streamNumber != streamNumber)
                continue;
            // A compressed payload holds whole objects, one a sub-payload.
            if (payload.compressed) {
                uint32_t time = payload.presentationTime;
                for (uint32_t length : payload.subPayloadLengths) {
                    objects.push_back({payload.objectNumber, time, payload.keyFrame, length});
                    time += payload.presentationTimeDelta;
                }
                continue;
            }
            if (objects.empty() || objects.back().number != payload.objectNumber || payload.offsetIntoObject == 0)
                objects.push_back({payload.objectNumber, payload.presentationTime, payload.keyFrame, 0});
            objects.back().bytes += payload.dataLength;
        }
    return objects;
}

AsfFile ParseAsf(const std::vector<uint8_t>& bytes)
{
    AsfFile file;
    file.bytes = bytes.size();
    try {
        Cursor c(bytes, 0, bytes.size(), "file");
        while (c.Left() > 0) {
            const ObjectEntry e = ReadObjectEntry(c);
            if (file.topLevel.empty() && e.id != ids::kHeader)
                c.Fail("the file does not start with a header object");
            file.topLevel.push_back(e);
            if (e.id == ids::kHeader)
                ReadHeader(bytes, e, file);
            else if (e.id == ids::kData)
                ReadData(bytes, e, file);
            else if (e.id == ids::kSimpleIndex)
                file.simpleIndexes.push_back(ReadSimpleIndex(Cursor(bytes, c.Pos(), e.offset + e.size, "simple index")));
            c.Skip(e.size - 24);
        }
        if (file.topLevel.empty())
            file.error = "empty file";
    } catch (const ParseError& e) {
        file.error = e.what();
    }
    return file;
}

AsfFile ReadAsf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        AsfFile file;
        file.error = "cannot open " + path.toStdString();
        return file;
    }
    const QByteArray all = f.readAll();
    return ParseAsf(std::vector<uint8_t>(all.begin(), all.end()));
}

}  // namespace asfread
