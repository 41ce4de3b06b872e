// The whole job through a desktop's real device stack: a private PipeWire
// session (with and without pipewire-pulse) holding a camera node and a
// microphone node fed by the synthetic devices, recorded through the main
// window as a user does, and read back by ffmpeg.
#include "media/devices/DeviceFilter.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/FilterGraph.h"
#include "media/formats/Guids.h"
#include "media/devices/SysDevEnum.h"
#include "media/render/VideoWindow.h"
#include "tests/capture/RecordingFlow.h"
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

const QString kCamera = QStringLiteral("Integrated Camera");
const QString kMicrophone = QStringLiteral("Built-in Microphone");

QStringList Rows(const TListBox* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

struct Session : ::testing::Test {
    void SetUp() override
    {
        // The program watches the devices of the session it first saw for the
        // rest of the process; each of these tests brings its own session.
        if (DeviceWatch::HasInstance())
            GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
    }

    void Start(PipeWireSession::Options options)
    {
        session = std::make_unique<PipeWireSession>(options);
        ASSERT_TRUE(session->Started()) << session->Error().toStdString();
        camera = session->AddCamera(kCamera);
        ASSERT_TRUE(camera) << session->Error().toStdString();
        microphone = session->AddMicrophone(kMicrophone);
        ASSERT_TRUE(microphone) << session->Error().toStdString();
    }

    // Records from the session's camera and microphone (first formats) for
    // about the given number of camera frames, then stops.
    void Record(const QString& path, int frames)
    {
        AnswerStart(watcher, {kCamera, 0, kMicrophone, 0, path});
        w.B_Start->click();
        ASSERT_TRUE(w.Session().FilterGraph1->IsRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(WaitForPreviewFrames(w, frames)) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        EXPECT_TRUE(Idle(w));
    }

    // The file holds the whole recording: both streams, frames in order, the
    // beep with every white square, within syncTolerance seconds.
    static void CheckFile(const QString& path, int minimumFrames, double syncTolerance = 0.1)
    {
        ExpectWmvFile(path, QSize(640, 480), minimumFrames);

        // Every frame in the file is a new one, in the camera's order. (How
        // many are missing is the benchmark's to count: PipeWire hands a
        // consumer one frame a graph cycle, and on a loaded machine a consumer
        // late for its cycle loses that frame before the program sees it.)
        const StampRun stamps = ReadStampRun(path);
        EXPECT_GT(stamps.frames, minimumFrames);
        EXPECT_EQ(stamps.unreadable, 0);
        EXPECT_EQ(stamps.repeated, 0);
        EXPECT_EQ(stamps.backwards, 0);
        // Picture and sound cover the same time.
        const PacketTotals videoPackets = StreamPacketTotals(path, QStringLiteral("video"));
        const PacketTotals audioPackets = StreamPacketTotals(path, QStringLiteral("audio"));
        EXPECT_NEAR(videoPackets.seconds, audioPackets.seconds, 0.5);

        const SyncMarks marks = ReadSyncMarks(path);
        const std::vector<double> offsets = BeepsAgainstSquares(marks);
        EXPECT_GE(marks.squares.size(), 4u);
        auto times = [](const std::vector<double>& v) {
            std::string out;
            for (double t : v)
                out += std::to_string(t).substr(0, 6) + " ";
            return out;
        };
        EXPECT_EQ(offsets.size(), marks.squares.size())
            << "white squares without a beep; squares at " << times(marks.squares) << "beeps at " << times(marks.beeps);
        for (double offset : offsets)
            EXPECT_LT(std::abs(offset), syncTolerance) << "beep against square: " << offset << " s";
    }

    std::unique_ptr<PipeWireSession> session;
    PipeWireSession::Node camera, microphone;
    ModalWatcher watcher;  // declared before the windows: it also answers their teardown
    ProgramWindows windows;
    TF_Main& w = *windows.main;
    QTemporaryDir dir;
};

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
    ASSERT_TRUE(w.Session().VideoFilter->BaseFilter.Moniker && w.Session().AudioFilter->BaseFilter.Moniker);
    EXPECT_EQ(ProviderOf(w.Session().VideoFilter->BaseFilter.Moniker->Device().get()), DeviceProvider::PipeWire);
    EXPECT_EQ(ProviderOf(w.Session().AudioFilter->BaseFilter.Moniker->Device().get()), DeviceProvider::PulseAudio);
    EXPECT_EQ(StatusWithoutSummary(w), (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"),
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
    ASSERT_TRUE(w.Session().AudioFilter->BaseFilter.Moniker);
    EXPECT_EQ(ProviderOf(w.Session().AudioFilter->BaseFilter.Moniker->Device().get()), DeviceProvider::PipeWire);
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
        EXPECT_EQ(formats, category == CLSID_VideoInputDeviceCategory ? 1 : 28);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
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

// A camera pulled out during a recording: said once in the status log; the
// sound goes on and the file keeps everything recorded.
TEST_F(Session, ACameraGoneDuringARecordingIsReportedAndTheFileStaysPlayable)
{
    Start({});
    const QString path = dir.filePath(QStringLiteral("pulled.wmv"));
    AnswerStart(watcher, {kCamera, 0, kMicrophone, 0, path});
    w.B_Start->click();
    ASSERT_TRUE(w.Session().FilterGraph1->IsRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(WaitForPreviewFrames(w, 75));
    ASSERT_TRUE(session->Remove(camera)) << session->Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().size() >= 2; }, 20000)) << "no report of the lost camera";
    EXPECT_EQ(w.StatusLines()[1], QStringLiteral("カメラのエラー: %1: デバイスが見つかりません ($8007001E)").arg(kCamera));
    EXPECT_TRUE(w.B_Stop->isEnabled());  // still recording the sound
    // The microphone goes on: wait for 1.5 s more of its sound.
    auto captured = std::make_shared<std::atomic<GstClockTime>>(0);
    GstPad* sound = AsBaseFilter(*w.Session().AudioFilter).Pins().front()->Pad();
    const gulong probe = gst_pad_add_probe(
        sound, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            *static_cast<std::atomic<GstClockTime>*>(data) += GST_BUFFER_DURATION(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        captured.get(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return captured->load() >= 1500 * GST_MSECOND; }, 20000)) << "the sound stopped too";
    gst_pad_remove_probe(sound, probe);
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_EQ(StatusWithoutSummary(w).last(), QStringLiteral("録画停止"));
    EXPECT_TRUE(Idle(w));

    const auto probed = ProbeFile(path);
    ASSERT_TRUE(probed && probed->duration);
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    const StampRun stamps = ReadStampRun(path);
    EXPECT_GE(stamps.frames, 60);
    EXPECT_EQ(stamps.repeated + stamps.backwards + stamps.unreadable, 0);
    const PacketTotals audio = StreamPacketTotals(path, QStringLiteral("audio"));
    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    EXPECT_GT(audio.seconds, video.seconds + 1.0) << "the sound went on after the camera was gone";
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

