// Recordings an earlier run could not finish, repaired at start-up.
#include "asffile/AsfRepair.h"
#include "capture/RecordingJournal.h"
#include "capture/RecordingSession.h"
#include "capture/StatusText.h"

void RecordingSession::RepairUnfinishedRecordings()
{
    for (const RecordingJournal::Unfinished& file : RecordingJournal::TakeUnfinished()) {
        const QString& path = file.path;
        const AsfRepairResult result = RepairAsfFile(path);
        if (result.ok)
            emit Said(RepairedText(path, result.seconds));
        else
            emit Said(NotRepairedText(path, result.error));
    }
}
