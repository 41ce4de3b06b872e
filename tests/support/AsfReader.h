// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small reader of ASF files for the tests, written from the format's
// public description and sharing nothing with the program's own asffile/
// library, so that a fault there cannot hide itself: the header objects
// (the ones the tests look at decoded, every one listed), the data packets
// with their payloads, and the simple indexes after the data.
//
// A file that does not parse gives what was read up to the fault and an
// error that says where it was; a truncated file is such a fault.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asfread {

struct Guid {
    std::array<uint8_t, 16> bytes{};
    // "BFC3CD50-618F-11CF-8BB2-00AA00B4E220": the usual text form, whose first
    // three groups are stored little-endian.
    static Guid FromText(const char* text);
    std::string Text() const;
    bool operator==(const Guid& other) const { return bytes == other.bytes; }
    bool operator!=(const Guid& other) const { return bytes != other.bytes; }
};

namespace ids {
extern const Guid kHeader, kData, kSimpleIndex, kIndex;
extern const Guid kFileProperties, kStreamProperties, kHeaderExtension, kCodecList, kStreamBitrateProperties,
    kPadding, kExtendedStreamProperties, kLanguageList;
extern const Guid kAudioMedia, kVideoMedia;
extern const Guid kNoErrorCorrection, kAudioSpread;
}  // namespace ids

struct ObjectEntry {
    Guid id;
    uint64_t size = 0;
    uint64_t offset = 0;  // in the file
};

struct FileProperties {
    uint64_t fileSize = 0;
    uint64_t creationDate = 0;  // FILETIME: 100 ns since 1601-01-01 UTC
    uint64_t dataPacketsCount = 0;
    uint64_t playDuration = 0;  // 100 ns
    uint64_t sendDuration = 0;  // 100 ns
    uint64_t preroll = 0;       // ms
    uint32_t flags = 0;
    uint32_t minDataPacketSize = 0;
    uint32_t maxDataPacketSize = 0;
    uint32_t maxBitrate = 0;
    bool Broadcast() const { return flags & 1; }
    bool Seekable() const { return flags & 2; }
    // The creation date in ms since 1970-01-01 UTC.
    int64_t CreationMsSinceEpoch() const;
};

struct AudioSpread {
    uint8_t span = 0;
    uint16_t virtualPacketLength = 0;
    uint16_t virtualChunkLength = 0;
    uint16_t silenceDataLength = 0;
};

struct StreamProperties {
    int number = 0;
    Guid type;
    Guid errorCorrectionType;
    std::vector<uint8_t> errorCorrectionData;
    uint64_t timeOffset = 0;  // 100 ns
    bool encrypted = false;
    bool IsAudio() const { return type == ids::kAudioMedia; }
    bool IsVideo() const { return type == ids::kVideoMedia; }
    // Audio: the WAVEFORMATEX.
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    // Video: the picture size and the BITMAPINFOHEADER's bit count,
    // compression and image size (bytes).
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitCount = 0;
    std::string fourcc;
    uint32_t imageSize = 0;
    // The error correction data read as audio spread (when it is that).
    std::optional<AudioSpread> Spread() const;
};

struct ExtendedStreamProperties {
    uint64_t startTime = 0;
    uint64_t endTime = 0;
    uint32_t dataBitrate = 0;
    uint32_t bufferSize = 0;  // ms
    uint32_t initialBufferFullness = 0;
    uint32_t alternateDataBitrate = 0;
    uint32_t alternateBufferSize = 0;
    uint32_t alternateInitialBufferFullness = 0;
    uint32_t maxObjectSize = 0;
    uint32_t flags = 0;
    int streamNumber = 0;
    uint16_t languageIndex = 0;
    uint64_t averageTimePerFrame = 0;  // 100 ns
};

struct BitrateRecord {
    int streamNumber = 0;
    uint32_t averageBitrate = 0;
};

struct CodecEntry {
    uint16_t type = 0;  // 1 video, 2 audio
    std::string name;   // as UTF-8
    std::string description;
    std::vector<uint8_t> information;
};

struct Payload {
    int streamNumber = 0;
    bool keyFrame = false;
    uint32_t objectNumber = 0;
    uint32_t offsetIntoObject = 0;  // for a compressed payload, its presentation time
    uint32_t replicatedLength = 0;
    uint32_t objectSize = 0;        // from the replicated data
    uint32_t presentationTime = 0;  // ms, from the replicated data (or the compressed payload)
    bool compressed = false;        // replicated data length 1: sub-payloads
    uint8_t presentationTimeDelta = 0;
    std::vector<uint32_t> subPayloadLengths;
    uint32_t dataLength = 0;
};

struct Packet {
    uint64_t offset = 0;  // in the file
    bool errorCorrectionPresent = false;
    int errorCorrectionLength = 0;
    bool multiplePayloads = false;
    std::optional<uint32_t> packetLength;  // none: the file's fixed packet size
    uint32_t sequence = 0;
    uint32_t paddingLength = 0;
    uint32_t sendTime = 0;  // ms
    uint16_t duration = 0;  // ms
    std::vector<Payload> payloads;
};

struct SimpleIndex {
    uint64_t interval = 0;  // 100 ns
    uint32_t maxPacketCount = 0;
    uint32_t entriesCount = 0;
};

struct AsfFile {
    uint64_t bytes = 0;  // the file's real size
    std::vector<ObjectEntry> topLevel;      // the header, data and index objects, in order
    std::vector<ObjectEntry> headerObjects; // in the header, in order
    std::vector<ObjectEntry> extensionObjects;  // in the header extension, in order
    std::optional<FileProperties> fileProperties;
    std::vector<StreamProperties> streams;
    std::vector<ExtendedStreamProperties> extendedStreams;
    std::optional<std::vector<BitrateRecord>> bitrates;  // none without the object
    std::optional<std::vector<CodecEntry>> codecs;       // none without the object
    std::optional<std::vector<std::string>> languages;   // the Language List's tags; none without it
    std::optional<uint64_t> paddingSize;                 // the padding object's size
    uint64_t dataObjectPackets = 0;                      // as the data object says
    std::vector<Packet> packets;
    std::vector<SimpleIndex> simpleIndexes;
    std::string error;  // empty when the whole file parsed

    const StreamProperties* Stream(int number) const;
    const StreamProperties* FirstStream(const Guid& type) const;
    const ExtendedStreamProperties* Extended(int streamNumber) const;
    std::optional<uint32_t> Bitrate(int streamNumber) const;
    int Count(const Guid& headerObject) const;
};

// A stream's media objects in the order of the file, put together from
// their payloads. (Object numbers are one byte and wrap: an object is the
// run of payloads of the stream with the same number.)
struct MediaObject {
    uint32_t number = 0;
    uint32_t presentationTime = 0;  // ms
    bool keyFrame = false;
    uint64_t bytes = 0;
};
std::vector<MediaObject> MediaObjects(const AsfFile& file, int streamNumber);

AsfFile ParseAsf(const std::vector<uint8_t>& bytes);
AsfFile ReadAsf(const QString& path);

}  // namespace asfread
