// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data packets of an ASF file: each one a fixed-size block of payloads,
// a payload being a media object (a video frame, an audio block) or a
// fragment of one.

#include <QtGlobal>
#include <optional>
#include <vector>

namespace asf {

struct Header;

struct Payload {
    int stream = 0;               // 1..127, a stream the header declares
    bool keyFrame = false;
    quint32 mediaObject = 0;      // the media object number (wraps)
    quint32 offsetInObject = 0;   // this fragment's offset in its media object
    quint32 objectSize = 0;       // the whole media object's size; 0 when not given
    bool timed = false;           // the payload carries a presentation time
    quint32 presentationMs = 0;   // preroll included
    quint32 length = 0;           // the bytes of the object in this packet
};

struct Packet {
    quint32 sendTimeMs = 0;
    std::vector<Payload> payloads;  // a compressed payload gives one entry per media object
};

// Parses one data packet of header.packetSize bytes. Returns none when the
// bytes are not a sane packet: error correction or length fields that do not
// fit, an unknown stream, payloads running past the packet's used part, a
// compressed payload's empty sub-payload (zeros left by a crash fail here
// too).
std::optional<Packet> ParsePacket(const char* bytes, const Header& header);

}  // namespace asf
