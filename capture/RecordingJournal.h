// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program notes the file each running recording is written into,
// so that a recording it could not finish (the program was killed, crashed,
// lost its display, or the machine lost power) is found at the next start.
// One small file per running program, "recording-<pid>" under
// $XDG_STATE_HOME/kestrova/ (~/.local/state/kestrova/), holding the path.
//
// A note names the recording by its real path, with no symbolic link on the
// way (resolved when the recording starts), and the repair at the next start
// follows none: a link put in the file's place, or in a folder's, while the
// program was not running leads nowhere, and the note is dropped.

#include "base/FileLock.h"
#include <QString>
#include <vector>

namespace RecordingJournal {
// Notes that this program now records into `path` (an absolute path).
void Begin(const QString& path);
// This program's recording is finished: its note goes.
void End();
// A recording a program left unfinished, locked against any other program
// while it is repaired; or, when it could not be locked, why (lock.Why()).
struct Unfinished {
    QString path;
    FileLock lock;
};
// The recordings that programs no longer running left unfinished; their notes
// go. A file that a running recording still writes is not among them; one
// that is missing, is not a regular file or is reached through a symbolic
// link is, unlocked.
std::vector<Unfinished> TakeUnfinished();
// The folder of the notes.
QString Folder();
}  // namespace RecordingJournal
