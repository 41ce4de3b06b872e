#pragma once
// Walks the data packets of a file and gathers what the header and the index
// are made from: how many packets parse, when the last media object ends,
// and where each video stream's key frames are.

#include "asffile/AsfObjects.h"

#include <QIODevice>
#include <map>
#include <vector>

namespace asf {

struct Packet;

struct KeyFrame {
    quint64 packet = 0;        // the packet holding the frame's first byte
    quint32 packetCount = 1;   // the packets the frame spans
    quint32 presentationMs = 0;
};

struct PacketScan {
    quint64 packets = 0;         // packets that parse, one after the other
    bool stoppedEarly = false;   // a packet did not parse before maxCount
    quint64 endMs = 0;           // latest presentation time + duration, preroll included
    std::map<int, quint32> lastVideoMs;               // per video stream
    std::map<int, std::vector<KeyFrame>> keyFrames;   // per video stream
};

// Reads packets [first, first + maxCount) of the Data object, stopping at the
// first that does not parse or is not whole in the file.
PacketScan ScanPackets(QIODevice& file, const Header& header, quint64 first, quint64 maxCount);

// Adds packets to a PacketScan one at a time (what ScanPackets uses).
class TimelineBuilder {
public:
    explicit TimelineBuilder(const Header& header) : header_(header) {}
    void Add(quint64 packetIndex, const Packet& packet);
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

    const Header& header_;
    PacketScan scan_;
    std::map<int, StreamState> streams_;
};

}  // namespace asf
