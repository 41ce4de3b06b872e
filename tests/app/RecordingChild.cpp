// The program as a user runs it, for tests that end it from outside (signals,
// kill -9, a stop of the process): its own start-up and event loop, with the
// recording started by answering its dialogs. Prints "recording" once the
// file is being written and the preview shows the camera; the program then
// runs until it ends. Takes the file's path; the environment is the test's.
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    gst_init(nullptr, nullptr);
    TApplication application(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[1]);
    ModalWatcher watcher;
    QTimer::singleShot(0, [&watcher, file] {
        AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, file});
        F_Main->B_Start->click();
        const bool recording = F_Main->B_Stop->isEnabled() && WaitForPreviewFrames(*F_Main, 15);
        std::printf("%s\n", recording ? "recording" : "not recording");
        std::fflush(stdout);
    });
    return RunApplication();
}
