#include "capture/RecordingJournal.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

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

std::vector<RecordingJournal::Unfinished> RecordingJournal::TakeUnfinished()
{
    std::vector<Unfinished> files;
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
        FileLock lock(path);
        if (lock.Busy())
            continue;  // another program still records into it
        const bool listed = std::any_of(files.begin(), files.end(), [&](const Unfinished& f) { return f.path == path; });
        if (lock.Held() && !listed)
            files.push_back({path, std::move(lock)});
        QFile::remove(info.absoluteFilePath());
    }
    return files;
}
