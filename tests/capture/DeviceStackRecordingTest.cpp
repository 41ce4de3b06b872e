// SPDX-License-Identifier: GPL-3.0-or-later
// The whole job through a desktop's real device stack: a private PipeWire
// session (with and without pipewire-pulse) holding a camera node and a
// microphone node fed by the synthetic devices, recorded through the main
// window as a user does, and read back by ffmpeg.
#include "capture/SessionProbe.h"
#include "media/devices/DeviceFilter.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/devices/SysDevEnum.h"
#include "media/render/VideoWindow.h"
#include "tests/capture/DeviceStack.h"
#include "tests/support/DeviceFormats.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/PipeWireSession.h"
#include "tests/support/RecordingCheck.h"
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace {
const QString kCamera = kStackCamera;
const QString kMicrophone = kStackMicrophone;
using Session = DeviceStackTest;
}  // namespace

// A GNOME-like desktop: the camera through the PipeWire provider, the
// microphone listed by both providers but shown once, through PulseAudio.
TEST_F(Session, RecordsThePipeWireCameraAndThePulseAudioMicrophone)
{
    Start({});
    QStringList cameras, microphones, cameraFormats;
    watcher.Then([&](QWidget*) {
        cameras = Rows(F_SelectVideo->LB_VideoDevice);
        microphones = Rows(F_SelectAudio->LB_AudioDevice);
        ChooseRows(F_SelectVideo->LB_VideoDevice, kCamera, F_SelectVideo->LB_VideoMediaType, -1);
        cameraFormats = Rows(F_SelectVideo->LB_VideoMediaType);
        F_SelectVideo->B_Cancel->click();
    });
    w.B_Start->click();
    EXPECT_EQ(cameras.count(kCamera), 1);
    EXPECT_EQ(microphones.count(kMicrophone), 1);
    EXPECT_EQ(cameraFormats,
              QStringList{QStringLiteral("Major Type: Video - Sub Type: YUY2 Format: VideoInfo YUY2 640X480, 16 bits")});
    EXPECT_TRUE(watcher.BoxTexts().isEmpty()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();

    const QString path = dir.filePath(QStringLiteral("desktop.wmv"));
    Record(path, 180);
    ASSERT_TRUE(SessionProbe(w.Session()).Camera().BaseFilter.Moniker && SessionProbe(w.Session()).Microphone().BaseFilter.Moniker);
    EXPECT_EQ(ProviderOf(SessionProbe(w.Session()).Camera().BaseFilter.Moniker->Device().get()), DeviceProvider::PipeWire);
    EXPECT_EQ(ProviderOf(SessionProbe(w.Session()).Microphone().BaseFilter.Moniker->Device().get()), DeviceProvider::PulseAudio);
    EXPECT_EQ(SaidApartFromLosses(), (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"),
                                            QStringLiteral("録画停止")}));
    CheckFile(path, 90);
}

// PipeWire without its PulseAudio service: the microphone through the
// PipeWire provider, float samples converted in the graph.
TEST_F(Session, RecordsThePipeWireMicrophoneWithoutPulseAudio)
{
    Start({true, false});
    const QString path = dir.filePath(QStringLiteral("pipewire.wmv"));
    Record(path, 180);
    ASSERT_TRUE(SessionProbe(w.Session()).Microphone().BaseFilter.Moniker);
    EXPECT_EQ(ProviderOf(SessionProbe(w.Session()).Microphone().BaseFilter.Moniker->Device().get()), DeviceProvider::PipeWire);
    // pipewiresrc stamps a sound stream by the arrival of its first buffer and
    // counts samples from there, so the sound lags by however late that
    // buffer came: 20-60 ms here, up to 110 ms with the other core busy.
    CheckFile(path, 90, 0.15);
}

// Every format the dialogs list for the session's devices streams.
TEST_F(Session, EveryListedFormatOfThePipeWireDevicesStreams)
{
    Start({});
    for (const auto& [category, name] : {std::pair{CLSID_VideoInputDeviceCategory, kCamera},
                                         std::pair{CLSID_AudioInputDeviceCategory, kMicrophone}}) {
        SCOPED_TRACE(name.toStdString());
        TSysDevEnum devices(category);
        MonikerPtr device;
        for (int i = 0; i < devices.CountFilters(); ++i)
            if (devices.FriendlyName(i) == name)
                device = devices.GetMoniker(i);
        ASSERT_TRUE(device);
        int formats = 0;
        const QStringList problems = FormatsThatDoNotStream(device, &formats);
        // The microphone through PulseAudio offers ranges: 6 sample formats at
        // the 7 standard rates, stereo and mono.
        EXPECT_EQ(formats, category == CLSID_VideoInputDeviceCategory ? 1 : 6 * 7 * 2);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

// Microphones at their own formats, through the PipeWire provider: a USB
// microphone's 24 bits at 96000 Hz and a sound card's 5.1 in float. The
// dialog lists each as the node offers it, the microphone delivers it as
// chosen, and the take (in the encoding's sound) plays in ffmpeg and in
// GStreamer with the beep on the square.
TEST_F(Session, MicrophonesAreListedAndRecordedAtTheirOwnFormats)
{
    constexpr double kPipeWireSoundPlacement = 0.5;
    Start({true, false});
    const struct {
        QString name;
        QString caps;
        QString row;
        const char* delivered;
    } cases[] = {
        {QStringLiteral("USB Microphone"),
         QStringLiteral("audio/x-raw,format=S24LE,rate=96000,channels=2,layout=interleaved"),
         QStringLiteral("Major Type: Audio - Sub Type: PCM Format: WaveFormatEx: PCM, 96000 Hertz, 24 Bits, 2 Channels"),
         "S24LE 96000 Hz 2 ch"},
        {QStringLiteral("Surround Input"),
         QStringLiteral("audio/x-raw,format=F32LE,rate=48000,channels=6,layout=interleaved,channel-mask=(bitmask)0x3f"),
         QStringLiteral("Major Type: Audio - Sub Type: IEEE_FLOAT Format: WaveFormatEx: IEEE_FLOAT, 48000 Hertz, 32 "
                        "Bits, 6 Channels"),
         "F32LE 48000 Hz 6 ch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(session->AddMicrophone(c.name, c.caps)) << session->Error().toStdString();
        const QString path = dir.filePath(c.name + QStringLiteral(".wmv"));
        QStringList rows;
        watcher
            .Then([&](QWidget*) {
                ChooseRows(F_SelectVideo->LB_VideoDevice, kCamera, F_SelectVideo->LB_VideoMediaType, 0);
                F_SelectVideo->B_Ok->click();
            })
            .Then([&](QWidget*) {
                ChooseRows(F_SelectAudio->LB_AudioDevice, c.name, F_SelectAudio->LB_AudioMediaType, 0);
                rows = Rows(F_SelectAudio->LB_AudioMediaType);
                F_SelectAudio->B_Ok->click();
            });
        AnswerSaveDialog(watcher, path);
        w.B_Start->click();
        EXPECT_EQ(rows, QStringList{c.row});
        ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(DeliveredSound(w), QString::fromUtf8(c.delivered));
        EXPECT_TRUE(WaitForPreviewFrames(w, 180)) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        // Every square with its beep, in both readers. How close the two
        // are is RecordsThePipeWireMicrophoneWithoutPulseAudio's to hold: a
        // PipeWire microphone's sound can come up to 0.4 s early when the
        // machine is busy, whatever its format.
        CheckFile(path, 90, kPipeWireSoundPlacement);
        QString error;
        const SyncMarks marks = ReadSyncMarksGstreamer(path, &error);
        const std::vector<double> offsets = BeepsAgainstSquares(marks);
        EXPECT_GE(marks.squares.size(), 4u) << error.toStdString();
        EXPECT_EQ(offsets.size(), marks.squares.size()) << "GStreamer: white squares without a beep";
        for (double offset : offsets)
            EXPECT_LT(std::abs(offset), kPipeWireSoundPlacement) << "GStreamer: beep against square: " << offset << " s";
    }
}

// A camera whose node is destroyed after the list was made: the click says so.
TEST_F(Session, ACameraGoneBeforeTheClickIsSaidInPlainWords)
{
    Start({});
    watcher.Then([&](QWidget*) {
        ASSERT_TRUE(session->Remove(camera)) << session->Error().toStdString();
        ChooseRows(F_SelectVideo->LB_VideoDevice, kCamera, F_SelectVideo->LB_VideoMediaType, -1);
    });
    watcher.Then(&ModalWatcher::Close);  // the box
    watcher.Then([](QWidget*) { F_SelectVideo->B_Cancel->click(); });
    w.B_Start->click();
    EXPECT_EQ(watcher.BoxTexts(), QStringList{QStringLiteral("デバイスを開けません: %1 (デバイスが見つかりません)").arg(kCamera)});
    EXPECT_TRUE(Idle(w));
}

// A camera pulled out during a recording and not plugged in again: said once
// in the status log, in plain words; the take goes on with the sound, the
// picture filled in with the camera's last picture to the end.
TEST_F(Session, ACameraGoneDuringARecordingIsSaidAndTheTakeGoesOn)
{
    Start({});
    const QString path = dir.filePath(QStringLiteral("pulled.wmv"));
    AnswerStart(watcher, {kCamera, 0, kMicrophone, 0, path});
    w.B_Start->click();
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(WaitForPreviewFrames(w, 75));
    ASSERT_TRUE(session->Remove(camera)) << session->Error().toStdString();
    const QString gone =
        QStringLiteral("カメラの接続が切れました: %1 (録画は続いています。接続し直すと続きを録画します)").arg(kCamera);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(gone); }, 20000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w.B_Stop->isEnabled());  // still recording
    // The microphone goes on: wait for 3 s more of its sound.
    const auto sound = CountSound();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound->Seconds() >= 3; }, 20000)) << "the sound stopped too";
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_EQ(SaidApartFromLosses(), (QStringList{QStringLiteral("録画開始"), gone, QStringLiteral("停止処理中"),
                                            QStringLiteral("録画停止")}));
    EXPECT_TRUE(Idle(w));
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary);
    EXPECT_GE(summary->pictureGap, 2.0);

    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    const StampRun stamps = ReadStampRun(path);
    EXPECT_GE(stamps.frames, 60);
    EXPECT_EQ(stamps.backwards + stamps.unreadable, 0);
    EXPECT_GE(stamps.repeated, 2 * 30) << "the last picture, while the camera was away";
    const PacketTotals audio = StreamPacketTotals(path, QStringLiteral("audio"));
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    EXPECT_NEAR(audio.seconds, video.seconds, 0.5) << "both streams to the end";
}

// No PipeWire and no PulseAudio running: the lists come at once, with what
// there is (the synthetic devices), and a recording works.
TEST_F(Session, WithoutASoundServerTheListsStillCome)
{
    session = std::make_unique<PipeWireSession>(PipeWireSession::Options{false, false});
    QStringList cameras;
    watcher.Then([&](QWidget*) {
        cameras = Rows(F_SelectVideo->LB_VideoDevice);
        F_SelectVideo->B_Cancel->click();
    });
    w.B_Start->click();
    EXPECT_TRUE(cameras.contains(kTestCamera)) << cameras.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(watcher.BoxTexts().isEmpty());
    EXPECT_TRUE(Idle(w));
}

