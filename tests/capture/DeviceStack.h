#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Recording through a desktop's real device stack: a private PipeWire
// session (with or without pipewire-pulse) holding a camera node and a
// microphone node fed by the synthetic devices, recorded through the main
// window as a user does, and read back by independent readers.

#include "tests/capture/RecordingFlow.h"
#include "tests/support/PipeWireSession.h"
#include <QStringList>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

class TListBox;

inline const QString kStackCamera = QStringLiteral("Integrated Camera");
inline const QString kStackMicrophone = QStringLiteral("Built-in Microphone");

QStringList Rows(const TListBox* list);

// Counts the sound that passes a pad, by its samples (a PipeWire microphone
// stamps only its first buffer and gives no durations). Any thread may read
// it; the pad must outlive the counter.
class SoundCounter {
public:
    explicit SoundCounter(GstPad* pad);
    ~SoundCounter();
    SoundCounter(const SoundCounter&) = delete;
    SoundCounter& operator=(const SoundCounter&) = delete;
    double Seconds() const;

private:
    struct Tally {
        std::atomic<guint64> samples{0};
        std::atomic<int> rate{0};
    };
    gst::Pad pad_;
    gulong probe_ = 0;
    std::shared_ptr<Tally> tally_ = std::make_shared<Tally>();
};

class DeviceStackTest : public ::testing::Test {
protected:
    // The program watches the devices of the session it first saw for the
    // rest of the process: each of these tests needs a process of its own, as
    // ctest runs each test.
    void SetUp() override;

    // Starts the session with a camera (which may stall when linked) and a
    // microphone; a fatal failure when one does not come up.
    void Start(PipeWireSession::Options options);
    void Start(PipeWireSession::Options options, PipeWireSession::Stall cameraStall);
    // Starts recording from the session's devices (first formats) into path
    // through the window; a fatal failure when it does not record.
    void StartRecording(const QString& path);
    // Records for about the given number of camera frames, then stops.
    void Record(const QString& path, int frames);
    // The microphone's sound as the program receives it, while recording.
    std::unique_ptr<SoundCounter> CountSound() const;

    // The status log without the summary and without the line that says
    // camera frames are being lost: PipeWire hands a consumer one frame a
    // graph cycle, and on a loaded machine a frame can be lost before the
    // program sees it. It is counted and said, and CheckFile holds the
    // count to what the file misses.
    QStringList SaidApartFromLosses() const;

    // The file holds the whole recording: both streams, frames in order, the
    // beep with every white square, within syncTolerance seconds; the frames
    // it misses are those the summary counted lost.
    void CheckFile(const QString& path, int minimumFrames, double syncTolerance = 0.1) const;

    std::unique_ptr<PipeWireSession> session;
    PipeWireSession::Node camera, microphone;
    ModalWatcher watcher;  // declared before the windows: it also answers their teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    QTemporaryDir dir;
};
