// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfHeaderEdit.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfObjects.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace asf {

namespace {

const QByteArray kCodecListReservedGuid = QByteArray::fromHex("4152d1861d31d011a3a400a0c90348f6");
const QByteArray kLanguageListGuid = QByteArray::fromHex("a946437ce0effc4bb229393ede415c85");

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr quint64 kUnixEpochFiletime = 116444736000000000ull;

// Stream Properties: the fields after the object's GUID and size.
namespace stream {
constexpr int kType = 24;
constexpr int kErrorCorrectionType = 40;
constexpr int kTypeDataLength = 64;
constexpr int kErrorDataLength = 68;
constexpr int kFlags = 72;
constexpr int kTypeData = 78;
// WAVEFORMATEX: the block align, the bits per sample.
constexpr int kBlockAlign = 12;
constexpr int kBitsPerSample = 14;
// Video: the picture size, then a BITMAPINFOHEADER from 11: its width,
// height, bit count and image size.
constexpr int kBitmapWidth = 15;
constexpr int kBitmapHeight = 19;
constexpr int kBitCount = 25;
constexpr int kSizeImage = 31;
}  // namespace stream

// Header Extension: its own fields, then the objects it holds.
constexpr int kExtensionDataSize = 42;
constexpr int kExtensionData = 46;

// Extended Stream Properties fields.
namespace ext {
constexpr int kDataBitrate = 40;
constexpr int kBufferSize = 44;
constexpr int kInitialFullness = 48;
constexpr int kAltDataBitrate = 52;
constexpr int kAltBufferSize = 56;
constexpr int kAltInitialFullness = 60;
constexpr int kMaxObjectSize = 64;
constexpr int kFlags = 68;
constexpr int kStreamNumber = 72;
constexpr int kLanguageIndex = 74;
constexpr int kAvgTimePerFrame = 76;
constexpr int kMinSize = 88;
constexpr quint32 kSeekable = 0x2;
}  // namespace ext

struct Object {
    QByteArray bytes;
    bool Is(const QByteArray& guid) const { return bytes.startsWith(guid); }
};

quint64 SizeAt(const QByteArray& b, qint64 at)
{
    return at + kObjectHeaderSize <= b.size() ? ReadU64(b.constData() + at + 16) : 0;
}

// The objects from `at` to `end`; none when they do not fill it exactly.
std::optional<std::vector<Object>> SplitObjects(const QByteArray& b, qint64 at, qint64 end)
{
    std::vector<Object> objects;
    while (at < end) {
        const quint64 size = SizeAt(b, at);
        if (size < quint64(kObjectHeaderSize) || size > quint64(end - at))
            return std::nullopt;
        objects.push_back({b.mid(int(at), int(size))});
        at += qint64(size);
    }
    return objects;
}

QByteArray ObjectOf(const QByteArray& guid, const QByteArray& body)
{
    return guid + Le(quint64(kObjectHeaderSize + body.size()), 8) + body;
}

void Put(QByteArray& b, int at, quint64 value, int bytes)
{
    WriteLe(b.data() + at, value, bytes);
}

bool IsType(const Object& o, const QByteArray& media)
{
    return o.bytes.size() >= stream::kTypeData && o.bytes.mid(stream::kType, 16) == media;
}

const DeclaredStream* For(const Declared& d, const Object& streamProps)
{
    if (IsType(streamProps, kVideoMediaGuid))
        return &d.video;
    if (IsType(streamProps, kAudioMediaGuid))
        return &d.audio;
    return nullptr;
}

QByteArray Utf16WithNull(const QString& text)
{
    QString s = text;
    s.append(QChar(0));
    QByteArray out;
    for (QChar c : s)
        out += Le(c.unicode(), 2);
    return out;
}

// Audio spread with a span of 1: the blocks stay in order, and a reader
// knows the block size to conceal a lost one with.
QByteArray AudioSpread(quint16 blockAlign)
{
    return Le(1, 1) + Le(blockAlign, 2) + Le(blockAlign, 2) + Le(1, 2) + Le(0, 1);
}

// An audio Stream Properties object without error correction gets audio
// spread; others stay as they are.
Object WithAudioSpread(const Object& o)
{
    const QByteArray& b = o.bytes;
    if (!IsType(o, kAudioMediaGuid))  // also: the object holds its fixed fields
        return o;
    const quint32 typeLength = ReadU32(b.constData() + stream::kTypeDataLength);
    const quint32 errorLength = ReadU32(b.constData() + stream::kErrorDataLength);
    if (b.mid(stream::kErrorCorrectionType, 16) != kNoErrorCorrectionGuid ||
        errorLength != 0 || typeLength < stream::kBlockAlign + 2 || stream::kTypeData + qint64(typeLength) > b.size())
        return o;
    const quint16 blockAlign = ReadU16(b.constData() + stream::kTypeData + stream::kBlockAlign);
    const QByteArray spread = AudioSpread(blockAlign);
    QByteArray out = b.left(stream::kTypeData + int(typeLength)) + spread + b.mid(stream::kTypeData + int(typeLength));
    out.replace(stream::kErrorCorrectionType, 16, kAudioSpreadGuid);
    Put(out, 16, quint64(out.size()), 8);
    Put(out, stream::kErrorDataLength, quint64(spread.size()), 4);
    return {out};
}

// A Stream Properties object as the file declares it: audio spread and the
// bits per sample for audio, the picture's size in bytes for video.
Object WithStreamFormat(const Object& o, const Declared& d)
{
    Object out = WithAudioSpread(o);
    QByteArray& b = out.bytes;
    const qint64 typeLength = ReadU32(b.constData() + stream::kTypeDataLength);
    if (stream::kTypeData + typeLength > b.size())
        return out;
    const int t = stream::kTypeData;
    if (IsType(out, kAudioMediaGuid) && d.audio.bitsPerSample != 0 && typeLength >= stream::kBitsPerSample + 2)
        Put(b, t + stream::kBitsPerSample, d.audio.bitsPerSample, 2);
    if (IsType(out, kVideoMediaGuid) && typeLength >= stream::kSizeImage + 4) {
        const quint64 width = quint64(std::abs(qint64(qint32(ReadU32(b.constData() + t + stream::kBitmapWidth)))));
        const quint64 height = quint64(std::abs(qint64(qint32(ReadU32(b.constData() + t + stream::kBitmapHeight)))));
        const quint64 bits = ReadU16(b.constData() + t + stream::kBitCount);
        Put(b, t + stream::kSizeImage, (width * height * bits + 7) / 8, 4);
    }
    return out;
}

// One language, which every stream names (index 0).
QByteArray LanguageList(const QString& language)
{
    const QByteArray id = Utf16WithNull(language);
    return ObjectOf(kLanguageListGuid, Le(1, 2) + Le(quint64(id.size()), 1) + id);
}

// Sets each Extended Stream Properties object's bitrate, buffer window and
// its fullness, largest object, seekable flag, language and time per frame
// from its stream's declaration and what was written; puts the Language List
// first.
Object WithStreamFigures(const Object& extension, const std::vector<Object>& streams, const Declared& d,
                         const Written& w)
{
    const QByteArray& b = extension.bytes;
    if (b.size() < kExtensionData)
        return extension;
    const qint64 end = std::min<qint64>(b.size(), kExtensionData + qint64(ReadU32(b.constData() + kExtensionDataSize)));
    auto inner = SplitObjects(b, kExtensionData, end);
    if (!inner)
        return extension;
    QByteArray out = b.left(kExtensionData);
    if (!d.language.isEmpty())
        out += LanguageList(d.language);
    for (Object& o : *inner) {
        if (o.Is(kLanguageListGuid) && !d.language.isEmpty())
            continue;  // made anew above
        if (o.Is(kExtendedStreamPropertiesGuid) && o.bytes.size() >= ext::kMinSize) {
            const int number = ReadU16(o.bytes.constData() + ext::kStreamNumber) & 0x7f;
            for (const Object& s : streams) {
                const DeclaredStream* declared = For(d, s);
                if (!declared || (ReadU16(s.bytes.constData() + stream::kFlags) & 0x7f) != number)
                    continue;
                Put(o.bytes, ext::kDataBitrate, declared->bitrate, 4);
                Put(o.bytes, ext::kBufferSize, declared->bufferWindowMs, 4);
                Put(o.bytes, ext::kAltDataBitrate, declared->bitrate, 4);
                Put(o.bytes, ext::kAltBufferSize, declared->bufferWindowMs, 4);
                Put(o.bytes, ext::kAvgTimePerFrame, declared->avgTimePerFrameHns, 8);
                // A player that has buffered the whole window starts to play.
                Put(o.bytes, ext::kInitialFullness, declared->bufferWindowMs, 4);
                Put(o.bytes, ext::kAltInitialFullness, declared->bufferWindowMs, 4);
                const auto largest = w.largestObject.find(number);
                Put(o.bytes, ext::kMaxObjectSize, largest == w.largestObject.end() ? 0 : largest->second, 4);
                Put(o.bytes, ext::kFlags, ReadU32(o.bytes.constData() + ext::kFlags) | ext::kSeekable, 4);
                if (!d.language.isEmpty())
                    Put(o.bytes, ext::kLanguageIndex, 0, 2);
            }
        }
        out += o.bytes;
    }
    const qint64 dataSize = out.size() - kExtensionData;
    out += b.mid(int(end));
    Put(out, 16, quint64(out.size()), 8);
    Put(out, kExtensionDataSize, quint64(dataSize), 4);
    return {out};
}

QByteArray CodecEntry(quint16 type, const DeclaredStream& s)
{
    const QByteArray name = Utf16WithNull(s.codecName);
    const QByteArray description = Utf16WithNull(s.codecDescription);
    return Le(type, 2) + Le(quint64(name.size() / 2), 2) + name + Le(quint64(description.size() / 2), 2) +
           description + Le(quint64(s.codecInfo.size()), 2) + s.codecInfo;
}

}  // namespace

quint64 FiletimeFromUnixMs(qint64 unixMs)
{
    return kUnixEpochFiletime + quint64(std::max<qint64>(0, unixMs)) * 10000;
}

std::optional<QByteArray> DeclareHeader(const QByteArray& header, const Declared& d, const Written& written,
                                        QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (header.size() < kHeaderObjectSize || !header.startsWith(kHeaderGuid) || SizeAt(header, 0) != quint64(header.size()))
        return fail(QStringLiteral("not a whole Header object"));
    auto objects = SplitObjects(header, kHeaderObjectSize, header.size());
    if (!objects)
        return fail(QStringLiteral("the header's objects do not parse"));

    std::vector<Object> streams;
    bool video = false, audio = false;
    for (const Object& o : *objects) {
        if (o.Is(kStreamPropertiesGuid) && o.bytes.size() >= stream::kTypeData) {
            streams.push_back(o);
            video = video || IsType(o, kVideoMediaGuid);
            audio = audio || IsType(o, kAudioMediaGuid);
        }
    }

    std::vector<QByteArray> kept;
    quint32 bitrateTotal = 0;
    for (const Object& s : streams) {
        if (const DeclaredStream* declared = For(d, s))
            bitrateTotal += declared->bitrate;
    }
    for (const Object& o : *objects) {
        if (o.Is(kPaddingGuid) || o.Is(kStreamBitrateGuid) || o.Is(kCodecListGuid)) {
            continue;  // made anew below, from the room they held
        } else if (o.Is(kFilePropertiesGuid) && o.bytes.size() >= props::kSize) {
            QByteArray b = o.bytes;
            Put(b, props::kFileSize, written.fileSize, 8);
            Put(b, props::kCreationDate, d.creationFiletime, 8);
            Put(b, props::kMinPacketSize, d.packetSize, 4);
            Put(b, props::kMaxPacketSize, d.packetSize, 4);
            Put(b, props::kMaxBitrate, bitrateTotal, 4);
            kept.push_back(b);
        } else if (o.Is(kStreamPropertiesGuid)) {
            kept.push_back(WithStreamFormat(o, d).bytes);
        } else if (o.Is(kHeaderExtensionGuid)) {
            kept.push_back(WithStreamFigures(o, streams, d, written).bytes);
        } else {
            kept.push_back(o.bytes);
        }
    }

    QByteArray bitrates;
    quint16 records = 0;
    QByteArray codecs;
    quint32 entries = 0;
    for (const Object& s : streams) {
        if (const DeclaredStream* declared = For(d, s)) {
            bitrates += Le(ReadU16(s.bytes.constData() + stream::kFlags) & 0x7f, 2) + Le(declared->bitrate, 4);
            ++records;
        }
    }
    // One entry per kind of codec, video first.
    if (video) {
        codecs += CodecEntry(1, d.video);
        ++entries;
    }
    if (audio) {
        codecs += CodecEntry(2, d.audio);
        ++entries;
    }
    kept.push_back(ObjectOf(kCodecListGuid, kCodecListReservedGuid + Le(entries, 4) + codecs));
    kept.push_back(ObjectOf(kStreamBitrateGuid, Le(records, 2) + bitrates));

    qint64 used = kHeaderObjectSize;
    for (const QByteArray& b : kept)
        used += b.size();
    const qint64 left = header.size() - used;
    if (left != 0 && left < kObjectHeaderSize)
        return fail(QStringLiteral("the header's padding leaves %1 bytes too few").arg(kObjectHeaderSize - left));
    if (left > 0)
        kept.push_back(ObjectOf(kPaddingGuid, QByteArray(int(left - kObjectHeaderSize), '\0')));

    QByteArray out = header.left(kHeaderObjectSize);
    Put(out, 24, quint64(kept.size()), 4);
    for (const QByteArray& b : kept)
        out += b;
    return out;
}

}  // namespace asf
