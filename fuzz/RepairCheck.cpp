// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/RepairCheck.h"

#include "asffile/AsfBytes.h"
#include "asffile/AsfHeaderEdit.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfPacketEdit.h"
#include "asffile/AsfPackets.h"
#include "asffile/AsfRepair.h"
#include "asffile/AsfScan.h"

#include <QBuffer>
#include <QFile>
#include <algorithm>

namespace repaircheck {
namespace {

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The most a repair may add: a full index budget for as many packets of the
// smallest size as the file could hold, in 127 objects.
qint64 MostAdded(qint64 size) {
    const quint64 packets = quint64(size) / 32;
    return qint64(asf::IndexBudget(packets) * asf::kSimpleIndexEntrySize) + 127 * asf::kSimpleIndexHeaderSize;
}

}  // namespace

QString CheckRepair(const QString& path) {
    const QByteArray before = Bytes(path);
    const AsfRepairResult first = RepairAsfFile(path);
    const QByteArray after = Bytes(path);
    if (!first.ok) {
        if (first.changed)
            return QStringLiteral("a refused file is said to be changed");
        if (first.error.isEmpty())
            return QStringLiteral("a refusal without a reason");
        if (after != before)
            return QStringLiteral("a refused file was changed (%1)").arg(first.error);
        return {};
    }
    if (!first.changed && after != before)
        return QStringLiteral("a file said to be whole was changed");
    if (after.size() > before.size() + MostAdded(before.size()))
        return QStringLiteral("the file grew from %1 to %2 bytes").arg(before.size()).arg(after.size());
    const AsfRepairResult second = RepairAsfFile(path);
    if (!second.ok)
        return QStringLiteral("a repaired file is refused by the next repair: %1").arg(second.error);
    return {};
}

void RunParsers(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (const auto header = asf::ReadHeader(buffer, nullptr)) {
        qint64 at = header->PacketsStart();
        for (int i = 0; i < 4 && at + header->packetSize <= bytes.size(); ++i, at += header->packetSize)
            asf::ParsePacket(bytes.constData() + at, *header);
    }
    asf::Declared declared;
    declared.packetSize = 4800;
    declared.video.codecName = QStringLiteral("video");
    declared.audio.codecInfo = QByteArray("\x61\x01", 2);
    // The header declaration takes a whole Header object: the input's first,
    // as far as its size field says.
    const quint64 headerSize = bytes.size() >= asf::kHeaderObjectSize ? asf::ReadU64(bytes.constData() + 16) : 0;
    asf::Written written;
    written.fileSize = quint64(bytes.size());
    written.largestObject = {{1, 17005}, {2, 139}};
    asf::DeclareHeader(headerSize <= quint64(bytes.size()) ? bytes.left(qsizetype(headerSize)) : bytes, declared,
                       written, nullptr);

    const quint32 size = quint32(std::min<qint64>(bytes.size(), asf::kMaxPacketSize));
    asf::ReadPacketTimes(bytes.constData(), size);
    asf::PacketEdit edit;
    edit.packetSize = size + 3;
    edit.shiftMs = 1000;
    edit.prerollMs = 3100;
    asf::EditPacket(bytes.constData(), size, edit);
}

}  // namespace repaircheck
