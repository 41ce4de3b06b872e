#pragma once
// The Simple Index object: for each video stream, one entry per time
// interval naming the packet where the latest key frame at or before that
// time starts. Entry i stands for presentation time i * interval, preroll
// included, as asfmux writes it.

#include "asffile/AsfObjects.h"
#include "asffile/AsfScan.h"

#include <QByteArray>
#include <QIODevice>
#include <optional>
#include <vector>

namespace asf {

// asfmux's interval: one entry a second (100-ns units).
constexpr quint64 kIndexIntervalHns = 10000000;

// A whole Simple Index object for a video stream whose key frames are `keys`
// (in file order) and whose last media object is presented at `lastVideoMs`.
// Without key frames the object has no entries.
QByteArray BuildSimpleIndex(const QByteArray& fileId, const std::vector<KeyFrame>& keys, quint32 lastVideoMs,
                            quint64 intervalHns = kIndexIntervalHns);

struct SimpleIndexInfo {
    quint64 intervalHns = 0;
    quint32 maxPacketCount = 0;
    quint32 entries = 0;
    quint64 highestPacket = 0;  // the largest packet number of its entries
};
// Reads the Simple Index object at `object`; none when it is not a whole one.
std::optional<SimpleIndexInfo> ReadSimpleIndex(QIODevice& file, const TrailingObject& object);

}  // namespace asf
