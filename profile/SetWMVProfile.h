// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The writer's encoding, made from the chosen frame size and the quality
// slider's position when a recording starts.

class TASFWriter;

// Gives the writer the encoding for frames of w x h at `quality` (1-20):
// RecordingEncoding, which falls back on the system's 56 kbps video profile
// when the edited profile is refused. A writer without a filter keeps it for
// the next one it makes. Raises as RecordingEncoding does.
void SetWMVProfile(TASFWriter& writer, int quality, int w, int h);
