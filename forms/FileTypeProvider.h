#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Icons and type names for the save dialog's files, from their names alone.
// Qt's own provider identifies a file whose name says nothing by reading
// its first bytes (QMimeDatabase::MatchDefault); a file that never answers
// a read (/proc/kmsg) then blocks the dialog, and the program, for good.
// This provider opens no file: a folder is a folder, a file's type and icon
// come from its name (MatchExtension), and a file the name does not tell is
// a plain file. Type names are Japanese. Called from the dialog's thread and
// from Qt's file information thread.

#include <QFileIconProvider>
#include <QMimeDatabase>

class TFileTypeProvider : public QFileIconProvider {
public:
    TFileTypeProvider();

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeDatabase mimeTypes_;
};
