// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/RecordingJournal.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace {
const QString kPrefix = QStringLiteral("recording-");
// A note holds one path; more is no note of this program's.
constexpr qint64 kMaxNoteBytes = 4096;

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
    // The writer has made the file by now: its real path has no link on the way.
    const QFileInfo file(path);
    const QString real = file.canonicalFilePath();
    note.write(QFile::encodeName(real.isEmpty() ? file.absoluteFilePath() : real));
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
        const QString path = QFile::decodeName(note.read(kMaxNoteBytes));
        note.close();
        const bool listed = std::any_of(files.begin(), files.end(), [&](const Unfinished& f) { return f.path == path; });
        if (!listed) {
            FileLock lock(path, FileLock::Links::Refuse);
            if (lock.Busy())
                continue;  // another program still records into it
            files.push_back({path, std::move(lock)});
        }
        QFile::remove(info.absoluteFilePath());
    }
    return files;
}
