// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user sees of a running recording besides its failures: the
// overlay on the preview (the level of the sound that goes into the file,
// the elapsed time, the file's size, how long the disk holds out, a camera
// slower than its format) and the status lines of a silent microphone.
// The recording session begins it when the recording starts, looks every
// watch (kWatchMs) and ends it at the stop. UI thread.

#include "capture/MicrophoneSilence.h"
#include "media/render/RecordingOverlay.h"
#include "media/writer/RoomLeft.h"
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <memory>

class AsfWriterBranch;
class TVideoWindow;

class RecordingMonitor {
public:
    RecordingMonitor() = default;
    ~RecordingMonitor();
    RecordingMonitor(const RecordingMonitor&) = delete;
    RecordingMonitor& operator=(const RecordingMonitor&) = delete;

    // A recording into `writer`'s file from `microphone` and a camera in a
    // format of `formatFps` frames a second (0: unknown) has started; its
    // overlay goes on `window`. The writer must stay until End().
    void Begin(TVideoWindow& window, const AsfWriterBranch& writer, const QString& microphone, double formatFps);
    // Brings the overlay's figures up to date; the status lines to say now.
    QStringList Look();
    // The recording stopped: the overlay goes. Nothing while not begun.
    void End();

private:
    QPointer<TVideoWindow> window_;
    const AsfWriterBranch* writer_ = nullptr;
    std::unique_ptr<RecordingOverlay> overlay_;
    MicrophoneSilence silence_;
    FileGrowth growth_;
    QElapsedTimer elapsed_;
    double formatFps_ = 0;
    std::uint64_t frames_ = 0;   // the camera's frames at the last look
    double framesAt_ = 0;        // when they last changed (seconds of elapsed_)
};
