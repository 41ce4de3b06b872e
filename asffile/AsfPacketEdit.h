// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rewrites a data packet as asfmux wrote it into the packet the file keeps:
// with error correction data in front (players expect it, and warn about
// each packet without it), its length field at the full packet size, its
// payloads' presentation times moved by a constant, its send time at the
// earliest moment a player needs it, and its duration the time its objects
// span.

#include <QByteArray>
#include <optional>

namespace asf {

// Where a packet's time fields are.
struct PacketTimes {
    bool errorCorrection = false;  // the packet already carries it
    quint32 earliestMs = 0;        // the earliest presentation time, preroll included
};

// Reads the time fields of `bytes` (one packet, `size` bytes). None when it
// does not parse.
std::optional<PacketTimes> ReadPacketTimes(const char* bytes, quint32 size);

struct PacketEdit {
    quint32 packetSize = 0;  // the packet as written: 3 bytes more than asfmux's unless it has error correction
    qint64 shiftMs = 0;      // taken off every presentation time (never below the preroll)
    quint32 prerollMs = 0;
    quint32 minSendMs = 0;   // the send time never goes below this (the packet before's)
};

struct EditedPacket {
    QByteArray bytes;
    quint32 sendMs = 0;
    quint32 latestMs = 0;  // the latest presentation time in it, preroll included (a compressed payload's last object's)
};

// The packet as the file keeps it. None when it does not parse, its size
// does not become edit.packetSize, or a time field is too small to hold the
// preroll.
std::optional<EditedPacket> EditPacket(const char* bytes, quint32 size, const PacketEdit& edit);

}  // namespace asf
