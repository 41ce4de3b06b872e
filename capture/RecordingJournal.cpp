#include "capture/RecordingJournal.h"
#include "media/RecordingFile.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const QString kPrefix = QStringLiteral("recording-");

QString OwnNote()
{
    return QDir(RecordingJournal::Folder()).filePath(kPrefix + QString::number(QCoreApplication::applicationPid()));
}
}  // namespace

QString RecordingJournal::Folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kestrova");
}

void RecordingJournal::Begin(const QString& path)
{
    QDir().mkpath(Folder());
    QSaveFile note(OwnNote());
    if (!note.open(QIODevice::WriteOnly))
        return;  // the recording goes on; only its repair after a crash is lost
    note.write(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
    note.commit();
}

void RecordingJournal::End()
{
    QFile::remove(OwnNote());
}

QStringList RecordingJournal::TakeUnfinished()
{
    QStringList paths;
    const QString own = OwnNote();
    QDir folder(Folder());
    for (const QFileInfo& info : folder.entryInfoList({kPrefix + QLatin1Char('*')}, QDir::Files)) {
        if (info.absoluteFilePath() == own)
            continue;
        QFile note(info.absoluteFilePath());
        if (!note.open(QIODevice::ReadOnly))
            continue;
        const QString path = QFile::decodeName(note.readAll());
        note.close();
        // Another program still records into it.
        if (RecordingFile::IsBeingRecorded(path))
            continue;
        if (QFileInfo::exists(path) && !paths.contains(path))
            paths << path;
        QFile::remove(info.absoluteFilePath());
    }
    return paths;
}
