// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/FileTypeProvider.h"

#include <QMimeType>

namespace {
// What the file's name says; application/octet-stream when it says nothing.
QMimeType ByName(const QMimeDatabase& types, const QFileInfo& info)
{
    return types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
}
}  // namespace

TFileTypeProvider::TFileTypeProvider()
{
    // No per-folder icons either (they are read from the folder's contents).
    setOptions(QAbstractFileIconProvider::DontUseCustomDirectoryIcons);
}

QIcon TFileTypeProvider::icon(const QFileInfo& info) const
{
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    if (info.isFile()) {
        const QMimeType type = ByName(mimeTypes_, info);
        for (const QString& name : {type.iconName(), type.genericIconName()}) {
            const QIcon themed = QIcon::fromTheme(name);
            if (!themed.isNull())
                return themed;
        }
    }
    return icon(File);
}

QString TFileTypeProvider::type(const QFileInfo& info) const
{
    if (info.isRoot())
        return QStringLiteral("ドライブ");
    if (info.isDir())
        return QStringLiteral("フォルダー");
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("ショートカット");
    if (!info.isFile())
        return QStringLiteral("特殊ファイル");  // a FIFO, a socket, a device
    const QMimeType type = ByName(mimeTypes_, info);
    if (type.isDefault())
        return QStringLiteral("ファイル");
    return type.comment().isEmpty() ? type.name() : type.comment();
}
