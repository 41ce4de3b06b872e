// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns asfmux's output, buffer by buffer, into the file this program
// writes. asfmux writes the Header object (with a Padding object that it is
// asked to reserve) and the Data object's header, then data packets of a
// fixed size, then a Simple Index, and at the end seeks back to fill in the
// header's counts and sizes. On the way to the file:
//  - the header declares what it should (AsfHeaderEdit.h), every time
//    asfmux writes any part of it, with each stream's largest media object
//    as far as the packets have passed. asfmux's last write into the Header
//    object (the end of File Properties, at the end of the file) goes on to
//    the header's end, so that the largest objects of all the packets reach
//    the file: asfmux seeks before its next write, so nothing lands behind;
//  - each data packet gains error correction data (asfmux is asked for
//    packets 3 bytes smaller, so the file's packets are of the size the
//    header declares), its presentation times start at the preroll (the
//    streams' earliest time is the file's zero), and its send time is when
//    its earliest object is due (AsfPacketEdit.h); before that, payloads
//    asfmux miscounts in a packet of many small objects are mended
//    (AsfPayloadMend.h);
//  - the index is built anew from the packets as they were written.
//
// The writer feeds every buffer with the byte offset at which asfmux put it
// (asfmux seeks only inside the header, which keeps its size, so the offsets
// of everything else follow by themselves).

#include "asffile/AsfHeaderEdit.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>

namespace asf {

class AsfOutputRewriter {
public:
    // `muxerPacketSize`: the packet size asfmux writes; the file's packets
    // are declared.packetSize (3 bytes more).
    AsfOutputRewriter(const Declared& declared, quint32 muxerPacketSize);
    ~AsfOutputRewriter();
    AsfOutputRewriter(const AsfOutputRewriter&) = delete;
    AsfOutputRewriter& operator=(const AsfOutputRewriter&) = delete;

    // The bytes that go into the file in place of asfmux's `bytes`, written
    // at `offset` in asfmux's reckoning. Bytes this class does not know are
    // passed on as they are.
    QByteArray Rewrite(qint64 offset, const QByteArray& bytes);

    // The first problem met (a header or packet that could not be rewritten
    // and went out as asfmux wrote it); empty when there was none.
    const QString& Problem() const { return problem_; }

private:
    struct Timeline;
    QByteArray RewriteHead(qint64 offset, const QByteArray& bytes);
    QByteArray DeclaredHead();  // the header and Data object header as written now
    QByteArray RewritePacket(const QByteArray& bytes);
    QByteArray RewriteIndex();
    void Note(const QString& problem);

    Declared declared_;
    quint32 muxerPacketSize_;
    QByteArray head_;          // asfmux's header and Data object header, as it last wrote them
    qint64 headerSize_ = 0;    // the Header object's size
    quint64 packets_ = 0;      // data packets passed on
    bool shiftKnown_ = false;
    qint64 shiftMs_ = 0;
    quint32 prerollMs_ = 0;
    quint32 lastSendMs_ = 0;
    quint32 latestMs_ = 0;     // the latest presentation time written
    quint64 written_ = 0;      // the file's end so far
    std::map<int, quint32> largestObject_;  // each stream's largest media object so far, by number
    bool indexWritten_ = false;
    std::unique_ptr<Timeline> timeline_;
    QString problem_;
};

}  // namespace asf
