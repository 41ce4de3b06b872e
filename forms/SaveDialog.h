// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save dialog component: asks for an output file. It runs Qt's own
// (non-native) file dialog, modal, so every desktop shows the same dialog.
// The dialog tells files apart by their names only (FileTypeProvider.h): it
// never reads a file the user merely looks at.

#include <QString>
#include <QWidget>

class TSaveDialog {
public:
    explicit TSaveDialog(QWidget* owner) : owner_(owner) {}

    QString Filter = QString();        // "name|pattern" pairs, as "wmv|*.wmv"
    QString DefaultExt = QString();    // appended when the typed name has none
    QString FileName = QString();      // in: proposed name; out: the chosen full path
    QString InitialDir = QString();    // empty: DefaultSaveFolder()
    bool OverwritePrompt = true;       // ask before overwriting an existing file (OverwriteQuestion)
    bool HideReadOnly = true;
    bool EnableSizing = true;

    // Shows the dialog; true when the user accepted a file.
    bool Execute();

private:
    QWidget* owner_;
};

// Where a dialog without an initial folder opens: the user's Videos folder
// (made if it is missing), or the home folder when there is none.
QString DefaultSaveFolder();

// What the dialog asks before the file `name` (its name, without folder) is
// replaced.
QString OverwriteQuestion(const QString& name);

// "wmv|*.wmv" -> "wmv (*.wmv)" (Qt's form of a name filter).
QStringList QtNameFilters(const QString& filter);
