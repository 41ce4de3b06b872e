// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A display that goes away ends the program the same way on X11 and on
// Wayland: through exit(1), so that the program's exit handlers run and a
// recording in progress is finished. Qt ends a program whose X server went
// away with exit(1) itself. One whose Wayland compositor went away Qt 6.4
// ends with exit(1) from the thread that met the broken connection, which
// may be Qt's own reading thread (the recording would then be finished on a
// thread that does not own it, and is not), or with a fatal message, which
// aborts; and when its reading thread meets the end of the connection in a
// way it does not check, Qt does not notice at all, and the program would
// go on recording without a window.

// Catches Qt's message for a lost Wayland connection ("The Wayland
// connection broke") and ends the program with exit(1) from its own thread
// instead (messages still reach the handler that was there before); and on
// Wayland watches the connection to the compositor: once the compositor has
// closed it, the program ends the same way.
//
// `finish` (a recording in progress finished) runs on the program's own
// thread before it ends, not only from the exit handlers: when both Qt's
// reading thread and the program's own meet the broken connection, Qt may
// end the program from the second while the first waits, and the exit
// handlers of libraries loaded later can end the process before the
// program's own handler runs.
void EndCleanlyOnLostDisplay(void (*finish)());
