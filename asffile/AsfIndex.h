// SPDX-License-Identifier: GPL-3.0-or-later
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

// A whole Simple Index object for a video stream whose key frames are `keys`
// (in file order) and whose last media object is presented at `lastVideoMs`.
// Without key frames the object has no entries.
QByteArray BuildSimpleIndex(const QByteArray& fileId, const std::vector<KeyFrame>& keys, quint32 lastVideoMs,
                            quint64 intervalHns = kIndexIntervalHns);

// The interval of the indexes made of `scan`: asfmux's second, or, where
// their entries would be more than IndexBudget(scan.packets) or the key
// frames kept serve no finer one, the least power of two of it that keeps
// within both.
quint64 IndexIntervalFor(const PacketScan& scan);

// The Simple Index objects of the header's video streams, made of `scan`, in
// asfmux's order (video streams by descending number), at IndexIntervalFor().
QByteArray BuildSimpleIndexes(const Header& header, const PacketScan& scan);

struct SimpleIndexInfo {
    quint64 intervalHns = 0;
    quint32 maxPacketCount = 0;
    quint32 entries = 0;
    quint64 highestPacket = 0;  // the largest packet number of its entries
};
// Reads the Simple Index object at `object`; none when it is not a whole one
// or has more than `maxEntries` entries. Its size is checked against its
// entries before they are read, a few kilobytes at a time.
std::optional<SimpleIndexInfo> ReadSimpleIndex(QIODevice& file, const TrailingObject& object,
                                               quint64 maxEntries = 0xffffffffu);

}  // namespace asf
