// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mends what asfmux (GStreamer 1.22) gets wrong when many small objects fill
// a data packet, as a camera's repeated pictures (11 bytes each) and a
// microphone's blocks do while a device is filled in:
//  - it writes up to 63 whole payloads and then a 64th, a fragment of the
//    next object, into the 6 bits of the payload count: the count reads 0
//    and the payload length type turns to DWORD, and no reader finds the
//    packet's payloads (ffmpeg: "packet fragment position invalid", "invalid
//    padsize", objects of unknown streams; the packets lost, and the
//    streams' sync with them);
//  - when that fragment held the whole object, the next packet carries an
//    empty fragment of it (ffmpeg: "packet fragment position invalid 11,0
//    not in 11").
// The first is mended by joining two neighbouring whole objects of one
// stream into a compressed payload (one payload header for both: the
// format's way of packing small objects), so that 63 payloads carry all 64
// objects; the second by taking the empty fragment out. Either way the
// packet keeps its size, its objects and their times; the bytes saved
// become padding.
//
// Pure functions; any thread.

#include <QByteArray>
#include <optional>

namespace asf {

// The packet (one of asfmux's, `size` bytes, without error correction data)
// mended; none when it needs no mending or cannot be mended (it is then
// left as it is).
std::optional<QByteArray> MendPayloads(const char* bytes, quint32 size);

}  // namespace asf
