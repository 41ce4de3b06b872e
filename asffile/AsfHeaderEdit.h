// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rewrites the Header object that asfmux writes so that it declares what a
// Windows Media file declares about itself, in the same number of bytes:
//  - File Properties: the creation date, the packet size, and a Max Bitrate
//    that counts every stream;
//  - audio streams: audio spread error correction (span 1, one block per
//    chunk), which players expect of WMA, and the bits per sample;
//  - video streams: the picture's size in bytes (width x height x bit count
//    / 8; asfmux writes it in bits);
//  - Extended Stream Properties: each stream's bitrate, buffer window,
//    initial buffer fullness (the whole window), largest media object,
//    seekable flag (every audio block is a clean point, and the video is
//    indexed) and (video) average time per frame; every stream names the
//    file's one language;
//  - a Language List (in the Header Extension, where the streams' language
//    index points), a Stream Bitrate Properties object and a Codec List.
// The new objects take their room from the Padding object at the end of the
// header, which the muxer is asked to reserve. Without room enough, nothing
// is rewritten.

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace asf {

// What the file says about one of its streams.
struct DeclaredStream {
    quint32 bitrate = 0;             // bit/s
    quint32 bufferWindowMs = 0;
    quint64 avgTimePerFrameHns = 0;  // 100-ns units; 0 when not known
    QString codecName;               // as players show it
    QString codecDescription;
    QByteArray codecInfo;            // video: the FourCC; audio: the format tag
    quint16 bitsPerSample = 0;       // audio: the WAVEFORMATEX's (WMA: 16); 0 leaves the muxer's
};

// What the file says about itself.
struct Declared {
    quint64 creationFiletime = 0;  // 100-ns units since 1601-01-01 UTC
    quint32 packetSize = 0;        // every data packet's size as written
    DeclaredStream video;          // applies to each video stream
    DeclaredStream audio;          // applies to each audio stream
    QString language;              // the streams' language (RFC 1766 tag); empty: no Language List
};

// What the file's packets tell, as far as they are written.
struct Written {
    quint64 fileSize = 0;  // goes into File Properties as it is
    std::map<int, quint32> largestObject;  // by stream number: its largest media object in bytes
};

// The FILETIME of a moment in milliseconds since 1970-01-01 UTC.
quint64 FiletimeFromUnixMs(qint64 unixMs);

// `header` (a whole Header object, as asfmux wrote it) as the file declares
// it, of the same size. `written` is what the caller knows of the bytes it
// wrote. None with *error set when the header does not parse or its padding
// leaves no room.
std::optional<QByteArray> DeclareHeader(const QByteArray& header, const Declared& declared, const Written& written,
                                        QString* error);

}  // namespace asf
