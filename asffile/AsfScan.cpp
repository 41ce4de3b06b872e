// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfScan.h"

#include "asffile/AsfPackets.h"

#include <algorithm>
#include <optional>

namespace asf {
namespace {

// Bytes read from the file at a time (at least one packet).
constexpr quint64 kReadBytes = 1024 * 1024;
// A gap between frames longer than this is a pause, not a frame's duration.
constexpr quint32 kMaxFrameMs = 1000;
// No block of sound lasts longer (a WMA block is a fraction of a second).
constexpr quint64 kMaxAudioObjectMs = 10000;
constexpr quint64 kHnsPerMs = 10000;
// Past this interval every time but 0 falls into one: coarsening ends.
constexpr quint64 kCoarsestIntervalHns = (quint64(1) << 33) * kHnsPerMs;

// The latest time a media object in a packet sent at `sendMs` may be due.
quint32 TimesUpTo(quint32 sendMs, const Header& header)
{
    return quint32(std::min<quint64>(0xffffffffu, quint64(sendMs) + header.prerollMs + kMaxLeadMs));
}

}  // namespace

quint32 TimelineBuilder::DurationMs(const StreamInfo& stream, const StreamState& state, quint32 objectSize) const
{
    if (stream.audio && stream.avgBytesPerSecond > 0)
        return quint32(std::min<quint64>(quint64(objectSize) * 1000 / stream.avgBytesPerSecond, kMaxAudioObjectMs));
    if (stream.avgTimePerFrame > 0)
        return quint32(std::min<quint64>(stream.avgTimePerFrame / 10000, kMaxFrameMs));
    return state.frameMs;
}

// An index entry at time t (a multiple of the interval) names the last key
// frame before it whose time is at most t. Key frame k (not the first) is
// reached only at a t at or after its own time, so at or after the end of
// its interval; when the next one is due by then, k is never named, and the
// next one, given the later of the two times, is named at exactly the
// entries that would have reached it through k.
void TimelineBuilder::Keep(std::vector<KeyFrame>& keys, KeyFrame key)
{
    const quint64 bucketMs = scan_.intervalHns / kHnsPerMs;
    while (keys.size() >= 2) {
        const quint64 due = keys.back().presentationMs;
        const quint64 intervalEnd = (due + bucketMs - 1) / bucketMs * bucketMs;
        if (key.presentationMs > intervalEnd)
            break;
        key.presentationMs = std::max(key.presentationMs, keys.back().presentationMs);
        keys.pop_back();
        --keyFramesKept_;
    }
    keys.push_back(key);
    ++keyFramesKept_;
}

void TimelineBuilder::Coarsen()
{
    scan_.intervalHns *= 2;
    for (auto& [stream, keys] : scan_.keyFrames) {
        std::vector<KeyFrame> kept;
        for (const KeyFrame& key : keys) {
            --keyFramesKept_;
            Keep(kept, key);
        }
        keys = std::move(kept);
        StreamState& state = streams_[stream];
        if (state.openKeyFrame >= 0)
            state.openKeyFrame = int(keys.size()) - 1;  // the open one is always the last
    }
}

void TimelineBuilder::Add(quint64 packetIndex, const Packet& packet, quint32 timesUpToMs)
{
    ++scan_.packets;
    for (const Payload& payload : packet.payloads) {
        const StreamInfo* stream = header_.Stream(payload.stream);
        if (!stream || !payload.timed)
            continue;
        StreamState& state = streams_[payload.stream];
        const quint32 ms = payload.presentationMs;
        const bool newObject = payload.offsetInObject == 0;
        if (ms > timesUpToMs) {
            if (newObject)
                state.openKeyFrame = -1;
            continue;
        }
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

        // A frame counts once its last byte is in: the one a cut file tore is no frame.
        if (payload.objectSize == 0 ? newObject : payload.offsetInObject + payload.length >= payload.objectSize)
            ++scan_.videoFrames;
        quint32& last = scan_.lastVideoMs[payload.stream];
        last = std::max(last, ms);
        std::vector<KeyFrame>& keys = scan_.keyFrames[payload.stream];
        if (newObject) {
            state.openKeyFrame = -1;
            if (payload.keyFrame) {
                Keep(keys, KeyFrame{packetIndex, 1, ms});
                state.openKeyFrame = int(keys.size()) - 1;
                state.openObject = payload.mediaObject;
            }
        } else if (state.openKeyFrame >= 0 && payload.mediaObject == state.openObject) {
            KeyFrame& key = keys[size_t(state.openKeyFrame)];
            key.packetCount = quint32(std::min<quint64>(packetIndex - key.packet + 1, 0xffffffffu));
        }
    }
    while (keyFramesKept_ > IndexBudget(scan_.packets) && scan_.intervalHns < kCoarsestIntervalHns)
        Coarsen();
}

PacketScan ScanPackets(QIODevice& file, const Header& header, quint64 first, quint64 maxCount)
{
    TimelineBuilder builder(header);
    PacketScan& scan = builder.Scan();
    const quint64 packetSize = header.packetSize;
    const qint64 size = file.size();
    const quint64 inFile = size > header.PacketsStart() ? quint64(size - header.PacketsStart()) / packetSize : 0;
    if (first >= inFile || maxCount == 0) {
        scan.stoppedEarly = maxCount > 0;
        return scan;
    }
    const quint64 last = first + std::min(maxCount, inFile - first);
    const quint64 perRead = std::max<quint64>(1, kReadBytes / packetSize);

    // A packet's objects are judged by its own send time or the next one's,
    // whichever is later (a packet holding the first objects after a pause
    // is still sent at the time of its first object, before the pause).
    struct Held {
        quint64 index;
        Packet packet;
    };
    std::optional<Held> held;
    auto pass = [&](quint32 nextSendMs) {
        if (held)
            builder.Add(held->index, held->packet, TimesUpTo(std::max(held->packet.sendTimeMs, nextSendMs), header));
    };
    for (quint64 index = first; index < last;) {
        const quint64 count = std::min(perRead, last - index);
        if (!file.seek(header.PacketsStart() + qint64(index * packetSize)))
            break;
        const QByteArray chunk = file.read(qint64(count * packetSize));
        const quint64 whole = quint64(chunk.size()) / packetSize;
        bool damaged = false;
        for (quint64 k = 0; k < whole; ++k, ++index) {
            auto packet = ParsePacket(chunk.constData() + k * packetSize, header);
            if (!packet) {
                damaged = true;
                break;
            }
            pass(packet->sendTimeMs);
            held = Held{index, std::move(*packet)};
        }
        if (damaged || whole < count)
            break;
    }
    pass(0);
    scan.stoppedEarly = scan.packets < maxCount;
    return scan;
}

}  // namespace asf
