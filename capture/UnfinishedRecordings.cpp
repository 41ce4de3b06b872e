// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings an earlier run could not finish, repaired at start-up.
#include "asffile/AsfRepair.h"
#include "base/LogCategories.h"
#include "capture/RecordingJournal.h"
#include "capture/RecordingSession.h"
#include "capture/StatusText.h"

void RecordingSession::RepairUnfinishedRecordings()
{
    for (const RecordingJournal::Unfinished& file : RecordingJournal::TakeUnfinished()) {
        const QString& path = file.path;
        if (!file.lock.Held()) {
            qCWarning(lcRecording).noquote() << QStringLiteral("%1 not repaired: %2").arg(path, file.lock.Error());
            emit Said(NotRepairedText(path, UnopenedFileReason(file.lock.Why())));
            continue;
        }
        const AsfRepairResult result = RepairAsfFile(file.lock.Descriptor(), path);
        if (result.ok) {
            emit Said(RepairedText(path, result.seconds));
            continue;
        }
        qCWarning(lcRecording).noquote() << QStringLiteral("%1 not repaired: %2").arg(path, result.error);
        emit Said(NotRepairedText(path, RepairFailureReason(result.failure)));
    }
}
