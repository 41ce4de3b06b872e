// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the program's own recording flow as a user does: the start button,
// the two selection dialogs, the save dialog, the stop button.

#include "tests/support/ModalWatcher.h"
#include "capture/RecordingPlan.h"
#include "tests/support/ProgramWindows.h"
#include <QSize>
#include <QString>

typedef struct _GstPad GstPad;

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
// Starts a recording from the test camera and microphone into `path`, as a
// user does; a fatal failure when it does not record.
void StartRecording(ModalWatcher& watcher, TF_Main& w, const QString& path);
// Lists the devices in `session` and opens the test camera in the first
// format whose description contains `videoFormat` (empty: the first one)
// and the test microphone in its first format; a fatal failure when one is
// missing. `plan` gets the two choices, the encoding at the slider's default
// position and no file.
void OpenTestDevices(RecordingSession& session, RecordingPlan& plan, const QString& videoFormat = {});
// Clicks a device row as the user does (its formats are then listed) and a format row.
void ChooseRows(TListBox* devices, const QString& device, TListBox* formats, int format);
// Queues the answers for one start that picks, of each device, the first
// format row whose description ends as given (an empty ending: the first
// row), then the save dialog; the rows picked go to rows[0] (video) and
// rows[1] (sound), -1 where none matched.
void AnswerStartByRows(ModalWatcher& watcher, const QString& camera, const QString& videoEnding,
                       const QString& microphone, const QString& audioEnding, const QString& file, int (&rows)[2]);

// What the microphone of the running recording delivers, as "S24LE 96000 Hz
// 2 ch"; waits (bounded: 20 s) for its stream's caps, empty when none came.
QString DeliveredSound(const TF_Main& w);

// The pad of the writer's input whose name starts with `kind` ("Audio",
// "Video"), or null while the graph is not active.
GstPad* WriterInput(const TF_Main& w, const QString& kind);

// The stamp of the frame the preview shows now, or -1 (no picture yet).
int PreviewStamp(const TF_Main& w);
// Waits (bounded: 20 s) until the preview shows a camera picture and then
// until it has shown `frames` frames more; false when it stalled.
bool WaitForPreviewFrames(const TF_Main& w, int frames);

// The file is a finished ASF file with WMV2 video of the size and WMA audio,
// ffmpeg decodes it cleanly, and asfdemux decodes more than minimumFrames.
void ExpectWmvFile(const QString& path, QSize size, int minimumFrames);
