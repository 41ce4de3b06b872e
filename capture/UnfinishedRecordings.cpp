// Recordings an earlier run could not finish, repaired at start-up.
#include "asffile/AsfRepair.h"
#include "capture/RecordingJournal.h"
#include "ui/Unit1.h"

void TF_Main::RepairUnfinishedRecordings()
{
    for (const RecordingJournal::Unfinished& file : RecordingJournal::TakeUnfinished()) {
        const QString& path = file.path;
        const AsfRepairResult result = RepairAsfFile(path);
        if (result.ok)
            AddStatus(QStringLiteral("前回の録画を修復しました: %1 (%2 s)").arg(path).arg(result.seconds, 0, 'f', 1));
        else
            AddStatus(QStringLiteral("前回の録画を修復できませんでした: %1 (%2)").arg(path, result.error));
    }
}
