#include "asffile/AsfScan.h"

#include "asffile/AsfPackets.h"

#include <algorithm>

namespace asf {
namespace {

// Packets read from the file at a time.
constexpr quint64 kPacketsPerRead = 256;
// A gap between frames longer than this is a pause, not a frame's duration.
constexpr quint32 kMaxFrameMs = 1000;

}  // namespace

quint32 TimelineBuilder::DurationMs(const StreamInfo& stream, const StreamState& state, quint32 objectSize) const
{
    if (stream.audio && stream.avgBytesPerSecond > 0)
        return quint32(quint64(objectSize) * 1000 / stream.avgBytesPerSecond);
    if (stream.avgTimePerFrame > 0)
        return quint32(std::min<quint64>(stream.avgTimePerFrame / 10000, kMaxFrameMs));
    return state.frameMs;
}

void TimelineBuilder::Add(quint64 packetIndex, const Packet& packet)
{
    for (const Payload& payload : packet.payloads) {
        const StreamInfo* stream = header_.Stream(payload.stream);
        if (!stream || !payload.timed)
            continue;
        StreamState& state = streams_[payload.stream];
        const quint32 ms = payload.presentationMs;
        const bool newObject = payload.offsetInObject == 0;
        if (newObject) {
            if (state.seen && ms > state.objectMs && ms - state.objectMs <= kMaxFrameMs)
                state.frameMs = ms - state.objectMs;
            state.seen = true;
            state.objectMs = ms;
        }
        const quint32 size = payload.objectSize ? payload.objectSize : payload.length;
        scan_.endMs = std::max<quint64>(scan_.endMs, quint64(ms) + DurationMs(*stream, state, size));
        if (!stream->video)
            continue;

        quint32& last = scan_.lastVideoMs[payload.stream];
        last = std::max(last, ms);
        std::vector<KeyFrame>& keys = scan_.keyFrames[payload.stream];
        if (newObject) {
            state.openKeyFrame = -1;
            if (payload.keyFrame) {
                keys.push_back(KeyFrame{packetIndex, 1, ms});
                state.openKeyFrame = int(keys.size()) - 1;
                state.openObject = payload.mediaObject;
            }
        } else if (state.openKeyFrame >= 0 && payload.mediaObject == state.openObject) {
            KeyFrame& key = keys[size_t(state.openKeyFrame)];
            key.packetCount = quint32(packetIndex - key.packet + 1);
        }
    }
}

PacketScan ScanPackets(QIODevice& file, const Header& header, quint64 first, quint64 maxCount)
{
    TimelineBuilder builder(header);
    PacketScan& scan = builder.Scan();
    const qint64 packetSize = header.packetSize;
    const qint64 inFile = std::max<qint64>(0, (file.size() - header.PacketsStart()) / packetSize);
    const quint64 last = std::min<quint64>(first + maxCount, quint64(inFile));
    if (first >= last) {
        scan.stoppedEarly = maxCount > 0;
        return scan;
    }
    for (quint64 index = first; index < last;) {
        const quint64 count = std::min(kPacketsPerRead, last - index);
        if (!file.seek(header.PacketsStart() + qint64(index) * packetSize))
            break;
        const QByteArray chunk = file.read(qint64(count) * packetSize);
        const quint64 whole = quint64(chunk.size() / packetSize);
        for (quint64 k = 0; k < whole; ++k, ++index) {
            const auto packet = ParsePacket(chunk.constData() + qint64(k) * packetSize, header);
            if (!packet) {
                scan.stoppedEarly = true;
                return scan;
            }
            builder.Add(index, *packet);
            ++scan.packets;
        }
        if (whole < count)
            break;
    }
    scan.stoppedEarly = scan.packets < maxCount;
    return scan;
}

}  // namespace asf
