// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user runs it, for tests that end it from outside (signals,
// kill -9, a stop of the process): its own start-up and event loop, with the
// recording started by answering its dialogs. Prints "recording" once the
// file is being written and the preview shows the camera; the program then
// runs until it ends.
//
//   kestrova-recording-child FILE [CAMERA MICROPHONE [CLOSE_AFTER_FRAMES]]
//
// Records from the named devices (the synthetic ones by default). With
// CLOSE_AFTER_FRAMES the window is closed, as a user closes it, once the
// preview has shown that many frames more. The environment is the test's.
#include "app/Startup.h"
#include "forms/Application.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <gst/gst.h>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE [CAMERA MICROPHONE [CLOSE_AFTER_FRAMES]]\n", argv[0]);
        return 2;
    }
    gst_init(nullptr, nullptr);
    TApplication application(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString camera = argc >= 4 ? QString::fromLocal8Bit(argv[2]) : kTestCamera;
    const QString microphone = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : kTestMicrophone;
    const int closeAfter = argc == 5 ? std::atoi(argv[4]) : -1;
    ModalWatcher watcher;
    QTimer::singleShot(0, [&watcher, file, camera, microphone, closeAfter] {
        AnswerStart(watcher, {camera, 0, microphone, 0, file});
        F_Main->B_Start->click();
        const bool recording = F_Main->B_Stop->isEnabled() && WaitForPreviewFrames(*F_Main, 15);
        std::printf("%s\n", recording ? "recording" : "not recording");
        std::fflush(stdout);
        if (recording && closeAfter >= 0 && WaitForPreviewFrames(*F_Main, closeAfter))
            F_Main->close();
    });
    return RunApplication();
}
