// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/SaveDialog.h"
#include "forms/FileTypeProvider.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

QStringList QtNameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    return out;
}

namespace {
// The folder itself, or the nearest one above it that exists: a dialog
// opened on a folder that is gone would start at the file system's root.
QString ExistingFolder(const QString& folder)
{
    QFileInfo info(folder);
    while (!info.isDir() && !info.isRoot() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    return info.isDir() ? info.absoluteFilePath() : QDir::currentPath();
}
}  // namespace

QString DefaultSaveFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QDir().mkpath(videos))
        return videos;
    return QDir::homePath();
}

bool TSaveDialog::Execute()
{
    // Made before the dialog, gone after it: the dialog's model uses it.
    TFileTypeProvider fileTypes;
    QFileDialog dialog(owner_);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Looking at a folder reads no file in it.
    dialog.setIconProvider(&fileTypes);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    dialog.setSizeGripEnabled(EnableSizing);
    dialog.setNameFilters(QtNameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Always an explicit folder: the program does not take up where another
    // run's dialog left off.
    dialog.setDirectory(InitialDir.isEmpty() ? DefaultSaveFolder() : ExistingFolder(InitialDir));
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        QString chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
        // Qt leaves a typed path without extension as it is: add the default
        // one, and ask about that file if it exists.
        if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) {
            chosen += QLatin1Char('.') + DefaultExt;
            if (OverwritePrompt && QFileInfo::exists(chosen) &&
                QMessageBox::question(&dialog, dialog.windowTitle(),
                                      QStringLiteral("%1 は既に存在します。\n置き換えますか?")
                                          .arg(QFileInfo(chosen).fileName())) != QMessageBox::Yes)
                continue;
        }
        FileName = QDir::toNativeSeparators(chosen);
        return true;
    }
}
