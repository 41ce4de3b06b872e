#pragma once
// Drives the program's own recording flow as a user does: the start button,
// the two selection dialogs, the save dialog, the stop button.

#include "tests/support/ModalWatcher.h"
#include "tests/support/ProgramWindows.h"
#include <QString>

struct Choice {
    QString camera;
    int videoFormat = 0;      // row in the video format list
    QString microphone;
    int audioFormat = 0;
    QString file;             // typed into the save dialog
};

// Queues the answer of the save dialog: the file typed in, then Save.
void AnswerSaveDialog(ModalWatcher& watcher, const QString& file);
// Queues the answers for one start: both dialogs, then the save dialog.
void AnswerStart(ModalWatcher& watcher, const Choice& choice);
// Clicks a device row as the user does (its formats are then listed) and a format row.
void ChooseRows(TListBox* devices, const QString& device, TListBox* formats, int format);
// Waits while processing events.
void Wait(int ms);
