// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/LostFilePlaces.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Fresh names tried in one folder, after the name itself.
constexpr int kFreshNames = 20;

void AddNames(QStringList& places, const QString& folder, const QFileInfo& name)
{
    const QDir dir(folder);
    places << dir.filePath(name.fileName());
    const QString base = name.completeBaseName();
    const QString suffix = name.suffix().isEmpty() ? QString() : QLatin1Char('.') + name.suffix();
    for (int n = 2; n < 2 + kFreshNames; ++n)
        places << dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
}
}  // namespace

QStringList PlacesForLostFile(const QString& lost)
{
    const QFileInfo file(lost);
    const QString folder = file.absolutePath();
    QStringList places;
    const bool folderKept = QFileInfo(folder).isDir();
    if (folderKept)
        AddNames(places, folder, file);
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty() || !QDir().mkpath(videos))
        videos = QDir::homePath();
    // The Videos folder itself may be the one removed: it is made again.
    if (!folderKept || QDir(videos).absolutePath() != QDir(folder).absolutePath())
        AddNames(places, videos, file);
    return places;
}
