#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Files made from a real recording's bytes to be what the repair must refuse
// or keep within bounds: fields set to sizes no recording has, packets no
// muxer writes. Large sizes are left to the caller to reach with a sparse
// file (QFile::resize).

#include "asffile/AsfObjects.h"

#include <QByteArray>
#include <optional>

namespace crafted {

// The recording's header as the repair reads it.
std::optional<asf::Header> HeaderOf(const QByteArray& file);

// The header and Data object head of `file`, and its first `packets` packets.
QByteArray Prefix(const QByteArray& file, const asf::Header& header, quint64 packets);

// `file` with the Data object's and File Properties' packet counts at `count`.
QByteArray WithPacketCount(QByteArray file, const asf::Header& header, quint64 count);
// `file` with File Properties' smallest and largest packet size at `size`.
QByteArray WithPacketSize(QByteArray file, const asf::Header& header, quint32 size);
// `file` with File Properties' file size at `size`.
QByteArray WithFileSize(QByteArray file, const asf::Header& header, quint64 size);

// The 56-byte head of a Simple Index object that claims `size` bytes and no
// entries.
QByteArray SimpleIndexHead(quint64 size);

// The first bytes of a data packet of `packetSize` bytes that holds one
// compressed payload of stream `stream`; the rest of the packet, its
// sub-payloads, is left to be zeros: each an empty one.
QByteArray EmptySubPayloadsHead(int stream, quint32 packetSize);

// `file` with one more object in its header: an audio Stream Properties
// object that ends before its fixed fields do (56 bytes).
QByteArray WithShortStreamObject(const QByteArray& file, const asf::Header& header);

// `file` (a finished recording) with 127 streams, its own and video streams
// up to 127, and after its packets, packets with a key frame at 0xFFFFFFFF ms
// of every video stream, sent with its last packet; no index. None when the
// file does not parse.
std::optional<QByteArray> ManyStreams(const QByteArray& file, const asf::Header& header);

}  // namespace crafted
