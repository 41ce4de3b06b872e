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
// The path the dialog gives for what the user chose: Qt leaves a typed path
// without extension as it is, and the default one is added.
QString ChosenPath(const QString& selected, const QString& defaultExt)
{
    QString chosen = QFileInfo(selected).absoluteFilePath();
    if (!defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += QLatin1Char('.') + defaultExt;
    return chosen;
}

// Qt's file dialog, asking in the program's own words before a file that
// exists is replaced, while the dialog stays open.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* owner, bool prompt) : QFileDialog(owner), prompt_(prompt)
    {
        setOption(QFileDialog::DontConfirmOverwrite, true);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (prompt_ && !files.isEmpty() && !QFileInfo(files.first()).isDir()) {
            const QFileInfo chosen(ChosenPath(files.first(), defaultSuffix()));
            if (chosen.exists() && QMessageBox::question(this, windowTitle(), OverwriteQuestion(chosen.fileName())) !=
                                       QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }

private:
    bool prompt_;
};
}  // namespace

QString OverwriteQuestion(const QString& name)
{
    return QStringLiteral("%1 は既に存在します。\n置き換えますか？").arg(name);
}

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
    FileDialog dialog(owner_, OverwritePrompt);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Looking at a folder reads no file in it.
    dialog.setIconProvider(&fileTypes);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setSizeGripEnabled(EnableSizing);
    dialog.setNameFilters(QtNameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Always an explicit folder: the program does not take up where another
    // run's dialog left off.
    dialog.setDirectory(InitialDir.isEmpty() ? DefaultSaveFolder() : ExistingFolder(InitialDir));
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = QDir::toNativeSeparators(ChosenPath(dialog.selectedFiles().first(), DefaultExt));
    return true;
}
