// SPDX-License-Identifier: GPL-3.0-or-later
#include "asffile/AsfOutputRewriter.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfFieldReader.h"
#include "asffile/AsfIndex.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfPacketEdit.h"
#include "asffile/AsfPackets.h"
#include "asffile/AsfPayloadMend.h"
#include "asffile/AsfScan.h"

#include <QBuffer>
#include <algorithm>

namespace asf {

// The packets as written, for the index.
struct AsfOutputRewriter::Timeline {
    explicit Timeline(const Header& h) : header(h), builder(header) {}
    Header header;
    TimelineBuilder builder;
};

namespace {

quint64 FieldAt(const QByteArray& b, qint64 at, int bytes)
{
    return at + bytes <= b.size() ? ReadLe(b.constData() + at, bytes) : 0;
}

}  // namespace

AsfOutputRewriter::AsfOutputRewriter(const Declared& declared, quint32 muxerPacketSize)
    : declared_(declared), muxerPacketSize_(muxerPacketSize)
{
}

AsfOutputRewriter::~AsfOutputRewriter() = default;

void AsfOutputRewriter::Note(const QString& problem)
{
    if (problem_.isEmpty())
        problem_ = problem;
}

QByteArray AsfOutputRewriter::Rewrite(qint64 offset, const QByteArray& bytes)
{
    const qint64 grows = qint64(declared_.packetSize) - qint64(muxerPacketSize_);
    QByteArray out;
    qint64 at = offset;  // where `out` goes in the file
    if (offset == 0 && bytes.startsWith(kHeaderGuid)) {
        headerSize_ = qint64(FieldAt(bytes, 16, 8));
        head_ = bytes.left(int(std::min<qint64>(bytes.size(), headerSize_ + kDataObjectHeaderSize)));
        out = RewriteHead(offset, bytes);
    } else if (!head_.isEmpty() && offset < head_.size()) {
        out = RewriteHead(offset, bytes);
    } else if (!head_.isEmpty() && bytes.startsWith(kSimpleIndexGuid)) {
        at = offset + qint64(packets_) * grows;
        out = RewriteIndex();
    } else if (!head_.isEmpty() && bytes.size() == qint64(muxerPacketSize_) &&
               (offset - head_.size()) % muxerPacketSize_ == 0) {
        at = offset + qint64(packets_) * grows;
        out = RewritePacket(bytes);
    } else {
        at = offset < head_.size() ? offset : offset + qint64(packets_) * grows;
        out = bytes;
    }
    written_ = std::max<quint64>(written_, quint64(at + out.size()));
    return out;
}

QByteArray AsfOutputRewriter::RewriteHead(qint64 offset, const QByteArray& bytes)
{
    const qint64 inHead = std::min<qint64>(bytes.size(), head_.size() - offset);
    head_.replace(int(offset), int(inHead), bytes.left(int(inHead)));
    prerollMs_ = quint32(FieldAt(head_, kHeaderObjectSize + props::kPreroll, 4));
    const QByteArray declared = DeclaredHead();
    if (offset > 0 && offset + bytes.size() <= headerSize_)
        return declared.mid(int(offset), int(headerSize_ - offset));  // a write back into the header: to its end
    return declared.mid(int(offset), int(inHead)) + bytes.mid(int(inHead));
}

QByteArray AsfOutputRewriter::DeclaredHead()
{
    const QByteArray header = head_.left(int(headerSize_));
    // asfmux fills the sizes and counts in at the end; until then they stay 0.
    const quint64 fileSize = FieldAt(head_, kHeaderObjectSize + props::kFileSize, 8) ? written_ : 0;
    QString error;
    QByteArray rewritten;
    const qint64 fp = kHeaderObjectSize;  // asfmux puts File Properties first
    if (auto declared = DeclareHeader(header, declared_, Written{fileSize, largestObject_}, &error)) {
        rewritten = *declared;
    } else {
        // Still the truth about the packets' size, or no reader finds them.
        Note(QStringLiteral("header declares only the packets: %1").arg(error));
        rewritten = header;
        if (rewritten.size() >= fp + props::kSize && rewritten.mid(int(fp), 16) == kFilePropertiesGuid) {
            WriteLe(rewritten.data() + fp + props::kFileSize, fileSize, 8);
            WriteLe(rewritten.data() + fp + props::kMinPacketSize, declared_.packetSize, 4);
            WriteLe(rewritten.data() + fp + props::kMaxPacketSize, declared_.packetSize, 4);
        }
    }
    // asfmux reckons the durations from its own first timestamp and the
    // buffers' durations, while the file's times start at the streams'
    // earliest; a reader cuts off whatever plays after the play duration, so
    // it lasts at least until a frame after the latest object.
    if (latestMs_ > 0 && rewritten.size() >= fp + props::kSize && rewritten.mid(int(fp), 16) == kFilePropertiesGuid &&
        FieldAt(rewritten, fp + props::kPlayDuration, 8) > 0) {
        const quint64 endHns = quint64(latestMs_) * 10000 + declared_.video.avgTimePerFrameHns;
        const quint64 prerollHns = quint64(prerollMs_) * 10000;
        const quint64 play = std::max(FieldAt(rewritten, fp + props::kPlayDuration, 8), endHns);
        WriteLe(rewritten.data() + fp + props::kPlayDuration, play, 8);
        WriteLe(rewritten.data() + fp + props::kSendDuration, play > prerollHns ? play - prerollHns : 0, 8);
    }
    QByteArray data = head_.mid(int(headerSize_));
    const quint64 packets = FieldAt(data, data::kTotalPackets, 8);
    if (packets > 0 && data.size() >= kDataObjectHeaderSize)
        WriteLe(data.data() + data::kSize, kDataObjectHeaderSize + packets * declared_.packetSize, 8);
    return rewritten + data;
}

QByteArray AsfOutputRewriter::RewritePacket(const QByteArray& muxed)
{
    // Payloads asfmux miscounted or left empty (AsfPayloadMend.h).
    const std::optional<QByteArray> mended = MendPayloads(muxed.constData(), quint32(muxed.size()));
    const QByteArray& bytes = mended ? *mended : muxed;
    if (!shiftKnown_) {
        // The first packet holds the streams' earliest object: the muxer
        // takes the earliest buffer of its inputs first.
        if (const auto times = ReadPacketTimes(bytes.constData(), quint32(bytes.size()))) {
            shiftMs_ = qint64(times->earliestMs) - qint64(prerollMs_);
            shiftKnown_ = true;
        }
    }
    if (!timeline_) {
        QByteArray head = DeclaredHead();
        QBuffer buffer(&head);
        buffer.open(QIODevice::ReadOnly);
        QString error;
        if (auto header = ReadHeader(buffer, &error))
            timeline_ = std::make_unique<Timeline>(*header);
        else
            Note(QStringLiteral("no index: %1").arg(error));
    }
    PacketEdit edit;
    edit.packetSize = declared_.packetSize;
    edit.shiftMs = shiftMs_;
    edit.prerollMs = prerollMs_;
    edit.minSendMs = lastSendMs_;
    const auto edited = EditPacket(bytes.constData(), quint32(bytes.size()), edit);
    const quint64 number = packets_++;
    if (!edited) {
        Note(QStringLiteral("data packet %1 left as the muxer wrote it").arg(number + 1));
        return kErrorCorrectionData + bytes;
    }
    lastSendMs_ = edited->sendMs;
    latestMs_ = std::max(latestMs_, edited->latestMs);
    if (timeline_) {
        if (const auto packet = ParsePacket(edited->bytes.constData(), timeline_->header)) {
            timeline_->builder.Add(number, *packet);
            for (const Payload& p : packet->payloads) {
                quint32& largest = largestObject_[p.stream];
                largest = std::max(largest, p.objectSize ? p.objectSize : p.length);
            }
        }
    }
    return edited->bytes;
}

QByteArray AsfOutputRewriter::RewriteIndex()
{
    if (indexWritten_ || !timeline_)
        return {};
    indexWritten_ = true;
    return BuildSimpleIndexes(timeline_->header, timeline_->builder.Scan());
}

}  // namespace asf
