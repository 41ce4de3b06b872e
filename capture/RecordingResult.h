// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a stop hands back: everything the window tells about the recording
// that just ended. A value; any thread.

#include <QMetaType>
#include <QString>
#include <cstdint>
#include <exception>

struct RecordingResult {
    QString file;              // the file that holds the take
    bool elsewhere = false;    // not the file the plan named: it was renamed, moved, or saved anew
    bool recorded = false;     // a recording was running when the stop came
    bool complete = false;     // the file reads back whole, with its duration and index
    bool playsThrough = false; // a reader plays the file to its end (complete, or whole packets without an index)
    bool known = false;        // the figures below are known (the graph stopped)
    double seconds = 0;        // its length, as the file's packets hold it
    std::uint64_t frames = 0;  // video frames in the file
    std::uint64_t lost = 0;    // camera frames that did not reach the file
    double pictureGap = 0;     // seconds the camera sent nothing, filled in
    double soundGap = 0;       // seconds the microphone sent nothing, filled in
    // Why the graph would not stop (it was released all the same); null when it did.
    std::exception_ptr error;
};

Q_DECLARE_METATYPE(RecordingResult)
