// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's three windows, made as start-up makes them (main window, then
// the video dialog, then the audio dialog) and torn down in the same way.

#include "capture/RecordingSession.h"
#include "ui/U_SelectAudioDevice.h"
#include "ui/U_SelectVideoDevice.h"
#include "ui/Unit1.h"
#include <memory>
#include <optional>

struct ProgramWindows {
    ProgramWindows()
    {
        main = std::make_unique<TF_Main>();
        F_Main = main.get();
        // The dialogs are children of the main window and go with it.
        video = new TF_SelectVideo(main->VideoFormats(), main.get());
        F_SelectVideo = video;
        audio = new TF_SelectAudio(main->AudioFormats(), main.get());
        F_SelectAudio = audio;
    }
    ~ProgramWindows()
    {
        main.reset();
        F_SelectVideo = nullptr;
        F_SelectAudio = nullptr;
    }

    std::unique_ptr<TF_Main> main;
    TF_SelectVideo* video = nullptr;
    TF_SelectAudio* audio = nullptr;
};

// The main window at rest: Start can be pressed, Stop cannot, and the
// quality slider can be moved.
bool Idle(const TF_Main& w);

// Clicks Stop and waits (bounded: 30 s) until the stop has completed: the
// window is at rest again and the status log's last line says so. False when
// it never completed.
bool ClickStopAndWait(TF_Main& w);

// The line after "録画停止": "10.0 秒、300 フレーム、欠落 0", with
// "、映像の途切れ 4.0 秒" and "、音声の途切れ 2.5 秒" when a device sent nothing
// for a while, and "、保存先 /path" when the take is not in the file chosen.
struct RecordingSummary {
    double seconds = 0;
    int frames = 0;
    int lost = 0;
    double pictureGap = 0;
    double soundGap = 0;
    QString file;  // empty: the file chosen
};
std::optional<RecordingSummary> ParseRecordingSummary(const QString& line);
// The status log without its summary lines.
QStringList StatusWithoutSummary(const TF_Main& w);
// The summary after the last "録画停止", if there is one.
std::optional<RecordingSummary> LastRecordingSummary(const TF_Main& w);
