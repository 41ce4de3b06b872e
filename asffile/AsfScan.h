// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Walks the data packets of a file and gathers what the header and the index
// are made from: how many packets parse, when the last media object ends,
// and where each video stream's key frames are.
//
// What it keeps stays bounded by the packets present, whatever their fields
// say:
//  - a media object presented far past the last packet (more than
//    kMaxLeadMs after the send time of its packet or the next one, preroll
//    aside) is left out: no muxer sends an object that early, and a time
//    near 2^32 ms would make an index of gigabytes;
//  - of the key frames, only those an index can name are kept: one that the
//    next key frame follows within the same index interval never starts an
//    entry. When more are kept than IndexBudget() allows for the packets
//    read, the interval doubles (PacketScan::intervalHns) and fewer remain.

#include "asffile/AsfObjects.h"

#include <QIODevice>
#include <map>
#include <vector>

namespace asf {

struct Packet;

// asfmux's index interval: one entry a second (100-ns units).
constexpr quint64 kIndexIntervalHns = 10000000;
// How far after its packet is sent a media object may be due, preroll aside.
constexpr quint32 kMaxLeadMs = 60000;

// How many key frames a scan keeps, and how many entries the indexes made of
// it hold at most, for `packets` data packets: a day of one-second entries,
// and 8 more a packet. A recording has more than a packet a second, so its
// index is asfmux's unless it paused for longer than a day.
inline quint64 IndexBudget(quint64 packets)
{
    return 86400 + 8 * packets;
}

struct KeyFrame {
    quint64 packet = 0;        // the packet holding the frame's first byte
    quint32 packetCount = 1;   // the packets the frame spans
    quint32 presentationMs = 0;  // (once merged with the key frames it stands for, the latest of their times)
};

struct PacketScan {
    quint64 packets = 0;         // packets that parse, one after the other (added to the timeline)
    bool stoppedEarly = false;   // a packet did not parse before maxCount
    quint64 endMs = 0;           // latest presentation time + duration, preroll included
    quint64 videoFrames = 0;     // video media objects whose last byte is in the packets read
    std::map<int, quint32> lastVideoMs;               // per video stream
    std::map<int, std::vector<KeyFrame>> keyFrames;   // per video stream, those an index can name
    quint64 intervalHns = kIndexIntervalHns;          // the finest index interval they serve
};

// Reads packets [first, first + maxCount) of the Data object, stopping at the
// first that does not parse or is not whole in the file. Reads a megabyte at
// a time.
PacketScan ScanPackets(QIODevice& file, const Header& header, quint64 first, quint64 maxCount);

// Adds packets to a PacketScan one at a time (what ScanPackets uses).
class TimelineBuilder {
public:
    explicit TimelineBuilder(const Header& header) : header_(header) {}
    // Media objects of `packet` presented after `timesUpToMs` (preroll
    // included) are left out.
    void Add(quint64 packetIndex, const Packet& packet, quint32 timesUpToMs = 0xffffffffu);
    PacketScan& Scan() { return scan_; }

private:
    struct StreamState {
        bool seen = false;
        quint32 objectMs = 0;      // the latest media object's presentation time
        quint32 frameMs = 0;       // the latest gap between two of them
        int openKeyFrame = -1;     // the key frame whose fragments still come
        quint32 openObject = 0;
    };
    quint32 DurationMs(const StreamInfo& stream, const StreamState& state, quint32 objectSize) const;
    void Keep(std::vector<KeyFrame>& keys, KeyFrame key);
    void Coarsen();

    const Header& header_;
    PacketScan scan_;
    std::map<int, StreamState> streams_;
    quint64 keyFramesKept_ = 0;
};

}  // namespace asf
