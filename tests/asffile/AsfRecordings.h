// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recordings for the repair tests, made for real: the synthetic camera and
// microphone through the ASF writer branch into a file. Each kind is
// recorded once per test process, on first use; tests work on copies.

#include <QByteArray>
#include <QString>

enum class RecordingKind {
    Finished,        // ended with Finish(): header, packets, index
    Unfinished,      // pipeline set to NULL without EOS, as a killed program leaves it
    TimestampJump,   // finished, but the timestamps jump 5 s ahead after 2 s
};

// The path of the recording (records it on first use); empty and a test
// failure when recording failed.
QString Recording(RecordingKind kind);

// Copies the recording to `path` (replacing it); false on failure.
bool CopyRecording(RecordingKind kind, const QString& path);

QByteArray FileBytes(const QString& path);
