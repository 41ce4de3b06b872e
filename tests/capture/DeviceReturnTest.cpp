// SPDX-License-Identifier: GPL-3.0-or-later
// Devices that go away in the middle of a take and come back, through a
// desktop's real device stack: the process that publishes a PipeWire node is
// killed (SIGKILL), as when a USB cable is pulled, and a new one publishes a
// node of the same name, as when it is plugged in again; or the PipeWire
// daemon itself is killed and started again, as a system update does. The
// take must go on, the device must be recorded again in the same file and in
// sync, the user must be told both, and nothing may leak.
#include "asffile/AsfRepair.h"
#include "capture/SessionProbe.h"
#include "forms/ListBox.h"
#include "media/devices/DeviceFilter.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "tests/capture/DeviceStack.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RecordingCheck.h"
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace {

// What is pulled out: one device's node, the PipeWire daemon (both devices
// go with it), or pipewire-pulse alone (the microphone through it goes).
enum class Pulled { Camera, Microphone, DeviceService, SoundServer };

struct Case {
    const char* name;
    Pulled pulled;
    bool pulse;  // pipewire-pulse runs: the microphone through PulseAudio
    int times;   // pulled and plugged in again this often in the take
};

const Case kCases[] = {
    {"CameraThroughPipeWire", Pulled::Camera, true, 1},
    {"MicrophoneThroughPulseAudio", Pulled::Microphone, true, 1},
    {"MicrophoneThroughPipeWire", Pulled::Microphone, false, 1},
    {"CameraFiveTimes", Pulled::Camera, true, 5},
    {"DeviceServiceRestarted", Pulled::DeviceService, true, 1},
    {"SoundServerRestarted", Pulled::SoundServer, true, 1},
};

// Whether the camera's picture goes with what is pulled out (else only the
// microphone's sound does).
bool PictureLost(const Case& c)
{
    return c.pulled == Pulled::Camera || c.pulled == Pulled::DeviceService;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// The take's length: 4 s before the pull, 4 s away, the rest after the return.
constexpr double kTakeSeconds = 14;
constexpr double kBeforePull = 4;
constexpr double kAway = 4;

QString Gone(FailingPart part)
{
    return part == FailingPart::Camera
               ? QStringLiteral("カメラの接続が切れました: %1 (録画は続いています。接続し直すと続きを録画します)").arg(kStackCamera)
               : QStringLiteral("オーディオデバイスの接続が切れました: %1 (録画は続いています。接続し直すと続きを録画します)")
                     .arg(kStackMicrophone);
}

QString Back(FailingPart part)
{
    return part == FailingPart::Camera ? QStringLiteral("カメラが戻りました: %1").arg(kStackCamera)
                                       : QStringLiteral("オーディオデバイスが戻りました: %1").arg(kStackMicrophone);
}

int CountEntries(const char* folder)
{
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

int CountElements(GstBin* bin)
{
    int count = 0;
    for (GList* l = GST_BIN_CHILDREN(bin); l; l = l->next) {
        ++count;
        if (GST_IS_BIN(l->data))
            count += CountElements(GST_BIN(l->data));
    }
    return count;
}

// What the process holds: open descriptors, threads, and the graph's elements.
struct Holdings {
    int descriptors = 0;
    int threads = 0;
    int elements = 0;
    bool operator==(const Holdings& o) const
    {
        return descriptors == o.descriptors && threads == o.threads && elements == o.elements;
    }
    std::string Text() const
    {
        return std::to_string(descriptors) + " descriptors, " + std::to_string(threads) + " threads, " +
               std::to_string(elements) + " elements";
    }
};

std::string Seconds(const std::vector<double>& values)
{
    std::string out;
    for (double v : values)
        out += std::to_string(v).substr(0, 6) + " ";
    return out;
}

class DeviceReplug : public DeviceStackTest, public ::testing::WithParamInterface<Case> {
protected:
    std::vector<FailingPart> Parts() const
    {
        switch (GetParam().pulled) {
        case Pulled::Camera: return {FailingPart::Camera};
        case Pulled::Microphone:
        case Pulled::SoundServer: return {FailingPart::Microphone};
        case Pulled::DeviceService: return {FailingPart::Camera, FailingPart::Microphone};
        }
        return {};
    }

    bool WaitForLines(const QString& line, int count)
    {
        return QTest::qWaitFor([&] { return w.StatusLines().count(line) >= count; }, 30000);
    }

    const AsfWriterBranch& Writer() const { return *SessionProbe(w.Session()).Writer().Branch(); }

    // How long the pulled stream has been filled in: it grows with the
    // clock while the device is away.
    double Filled() const
    {
        const KeepAlive::Figures f =
            PictureLost(GetParam()) ? Writer().VideoKeepAlive() : Writer().AudioKeepAlive();
        return f.filled / 1e9;
    }

    // Seconds of the take in the file so far, by its picture (30 frames a
    // second, filled in or the camera's own).
    double TakeSeconds() const { return Writer().VideoFramesWritten() / 30.0; }

    Holdings Held() const
    {
        Holdings h;
        h.descriptors = CountEntries("/proc/self/fd");
        h.threads = CountEntries("/proc/self/task");
        h.elements = CountElements(GST_BIN(SessionProbe(w.Session()).Graph().Pipeline()));
        return h;
    }

    // Waits until the preview shows the returned camera's own frames (its
    // stamps start again below where the picture froze) for a while.
    bool WaitForReturnedPicture(int frozen)
    {
        int first = -1;
        if (!QTest::qWaitFor([&] { return (first = PreviewStamp(w)) >= 0 && first < frozen; }, 20000))
            return false;
        return QTest::qWaitFor([&] { return PreviewStamp(w) >= first + 15; }, 20000);
    }

    bool PullAll()
    {
        if (GetParam().pulled == Pulled::DeviceService)
            return session->KillDaemon();
        if (GetParam().pulled == Pulled::SoundServer)
            return session->KillSoundServer();
        return session->Pull(GetParam().pulled == Pulled::Camera ? camera : microphone);
    }

    bool PlugAll()
    {
        if (GetParam().pulled == Pulled::DeviceService)
            return session->RestartDaemons() && session->Replug(camera) && session->Replug(microphone);
        if (GetParam().pulled == Pulled::SoundServer)
            return session->StartSoundServer();
        return session->Replug(GetParam().pulled == Pulled::Camera ? camera : microphone);
    }

    // The camera's source element in the running graph, and the serial of
    // the node that the camera's node name has now.
    QString RunningCameraTarget() const
    {
        IBaseFilter* filter = SessionProbe(w.Session()).Camera().CurrentFilter();
        if (!filter)
            return {};
        for (GList* l = GST_BIN_CHILDREN(GST_BIN(filter->Element())); l; l = l->next)
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(l->data), "target-object")) {
                gchar* target = nullptr;
                g_object_get(l->data, "target-object", &target, nullptr);
                gst::String owned(target);
                return QString::fromUtf8(target);
            }
        return {};
    }
    QString CameraSerialNow() const
    {
        for (const gst::Device& d : DeviceWatch::Instance().Devices("Video/Source")) {
            gst::Structure props(gst_device_get_properties(d.get()));
            if (props && camera.nodeName == QString::fromUtf8(gst_structure_get_string(props.get(), "node.name")))
                return QString::fromUtf8(gst_structure_get_string(props.get(), "object.serial"));
        }
        return {};
    }

    // A second camera like the first (an identical webcam: the same name,
    // another node) is plugged in while the first is away; the program must
    // not take it for the one that went away.
    void PlugAnIdenticalCamera()
    {
        const PipeWireSession::Node twin = session->AddCamera(kStackCamera);
        ASSERT_TRUE(twin) << session->Error().toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const gst::Device& d : DeviceWatch::Instance().Devices("Video/Source")) {
                    gst::Structure props(gst_device_get_properties(d.get()));
                    if (props && twin.nodeName == QString::fromUtf8(gst_structure_get_string(props.get(), "node.name")))
                        return true;
                }
                return false;
            },
            20000))
            << "the program never saw the second camera";
        QCoreApplication::processEvents();  // its report reaches the session
        EXPECT_FALSE(w.StatusLines().contains(Back(FailingPart::Camera))) << "another camera was taken for the one away";
    }
};

}  // namespace

TEST_P(DeviceReplug, ADeviceThatComesBackIsRecordedAgainInTheSameFile)
{
    const Case& c = GetParam();
    const QString path = dir.filePath(QStringLiteral("replugged.wmv"));
    ASSERT_NO_FATAL_FAILURE(Start({true, c.pulse}));
    ASSERT_NO_FATAL_FAILURE(StartRecording(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return TakeSeconds() >= kBeforePull; }, 30000));
    ASSERT_TRUE(WaitForPreviewFrames(w, 15));
    const Holdings before = Held();
    Holdings returned;
    double backAt = 0;  // seconds into the take when the device was last back

    for (int round = 1; round <= c.times; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int frozen = PreviewStamp(w);
        ASSERT_TRUE(PullAll()) << session->Error().toStdString();
        for (FailingPart part : Parts()) {
            ASSERT_TRUE(WaitForLines(Gone(part), round)) << w.StatusLines().join(QLatin1Char('|')).toStdString();
        }
        EXPECT_TRUE(w.B_Stop->isEnabled());
        // Away for 4 s (once; for a while, five times), by what the program
        // fills in.
        const double filledAtPull = Filled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Filled() >= filledAtPull + (c.times == 1 ? kAway - 0.5 : 0.1); },
                                    30000))
            << "nothing filled in while the device was away";
        if (c.times == 1) {
            if (c.pulled == Pulled::Camera) {
                ASSERT_NO_FATAL_FAILURE(PlugAnIdenticalCamera());
            }
        }
        ASSERT_TRUE(PlugAll()) << session->Error().toStdString();
        for (FailingPart part : Parts()) {
            ASSERT_TRUE(WaitForLines(Back(part), round)) << w.StatusLines().join(QLatin1Char('|')).toStdString();
        }
        backAt = TakeSeconds();
        if (PictureLost(c)) {
            ASSERT_TRUE(WaitForReturnedPicture(frozen)) << "the preview does not show the camera again";
            EXPECT_EQ(RunningCameraTarget(), CameraSerialNow()) << "not the camera that went away";
        }
        // Nothing kept of the device that went away: the graph's elements as
        // before the pull, and from the first return on, as many descriptors
        // and threads as after it, and no more than before the pull. (A
        // second camera plugged in holds descriptors of the test's: counted
        // only where none is.)
        Holdings now;
        const bool settled = QTest::qWaitFor(
            [&] {
                now = Held();
                if (c.times == 1)
                    return now.elements == before.elements;
                return round == 1 ? now.elements == before.elements && now.descriptors <= before.descriptors &&
                                        now.threads <= before.threads
                                  : now == returned;
            },
            10000);
        EXPECT_TRUE(settled) << "before the pull: " << before.Text() << "; after the first return: "
                             << returned.Text() << "; after this return: " << now.Text();
        if (round == 1)
            returned = Held();
    }
    // To 14 s, and at least 5 s past the last return (by the picture
    // written, which lags the clock by what waits for the encoder).
    ASSERT_TRUE(QTest::qWaitFor([&] { return TakeSeconds() >= std::max(kTakeSeconds, backAt + 5); }, 60000));
    ASSERT_TRUE(ClickStopAndWait(w));

    // Each departure and return said once a time, and the recording's summary
    // counts the time away.
    for (FailingPart part : Parts()) {
        EXPECT_EQ(w.StatusLines().count(Gone(part)), c.times);
        EXPECT_EQ(w.StatusLines().count(Back(part)), c.times);
    }
    for (const QString& line : w.StatusLines())
        EXPECT_FALSE(line.contains(QLatin1Char('$')) || line.contains(QStringLiteral("届いていません")))
            << line.toStdString();
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    const double gapSaid = PictureLost(c) ? summary->pictureGap : summary->soundGap;
    EXPECT_GE(gapSaid, c.times == 1 ? kAway - 0.5 : 0.1 * c.times);

    // Both streams cover the take, and both readers read it without an error.
    const double audio = StreamPacketTotals(path, QStringLiteral("audio")).seconds;
    const double video = StreamPacketTotals(path, QStringLiteral("video")).seconds;
    EXPECT_GE(std::min(audio, video), std::max(kTakeSeconds, backAt + 5) - 0.5);
    EXPECT_NEAR(audio, video, 0.5);
    EXPECT_NEAR(summary->seconds, video, 0.5) << "the summary's length";
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    EXPECT_GT(GstreamerDecodedFrames(path), int(kTakeSeconds - 1) * 30);
    // The repair finds nothing damaged in it (it refuses a finished file
    // with a damaged packet).
    EXPECT_EQ(int(RepairAsfFile(path).failure), int(AsfRepairFailure::None)) << "the repair refuses the file";

    // The picture: the camera's own frames, then (while it was away) its last
    // picture again, then the returned camera's frames, whose stamps start
    // again; a camera that stayed has every frame once.
    const StampRun stamps = ReadStampRun(path);
    EXPECT_EQ(stamps.unreadable, 0);
    EXPECT_LE(stamps.dropped, summary->lost + (PictureLost(c) ? 2 * c.times : 0))
        << "frames lost beyond those counted";
    if (!PictureLost(c)) {
        EXPECT_EQ(stamps.repeated + stamps.backwards, 0);
    } else {
        EXPECT_EQ(stamps.backwards, c.times) << "a return whose frames are not in the file";
        EXPECT_GE(stamps.repeated, c.times == 1 ? (kAway - 0.5) * 30 : 2 * c.times);
    }

    // The beep and the white square pair up again after the return, in both
    // readers: as well as at the start, and for a camera that came back,
    // within its frames' phase (its frames come at other moments of the
    // second than before).
    const double tolerance = (c.pulse ? 0.1 : 0.15) + (PictureLost(c) ? 1 / 30.0 : 0);
    for (bool gstreamer : {false, true}) {
        SCOPED_TRACE(gstreamer ? "GStreamer" : "ffmpeg");
        QString error;
        const SyncMarks marks = gstreamer ? ReadSyncMarksGstreamer(path, &error) : ReadSyncMarks(path);
        EXPECT_EQ(error.toStdString(), "");
        const double end = std::max(audio, video);
        SyncMarks after;
        std::copy_if(marks.squares.begin(), marks.squares.end(), std::back_inserter(after.squares),
                     [&](double t) { return t > backAt + 1 && t < end - 0.5; });
        after.beeps = marks.beeps;
        const std::vector<double> offsets = BeepsAgainstSquares(after);
        EXPECT_GE(after.squares.size(), 3u);
        EXPECT_EQ(offsets.size(), after.squares.size())
            << "squares without a beep after the return; squares " << Seconds(after.squares) << "beeps "
            << Seconds(marks.beeps);
        for (double offset : offsets)
            EXPECT_LT(std::abs(offset), tolerance) << "beep against square: " << offset << " s";
        std::cout << "[ figures  ] " << c.name << " " << (gstreamer ? "gstreamer" : "ffmpeg") << ": picture " << video
                  << " s, sound " << audio << " s, repeated pictures " << stamps.repeated << " ("
                  << stamps.repeated / 30.0 << " s), said: picture gap " << summary->pictureGap << " s, sound gap "
                  << summary->soundGap << " s; beep against square after the return: " << Seconds(offsets) << "\n";
    }

    if (c.pulled != Pulled::DeviceService)
        return;
    // Right after, the next start lists both devices and records them, and
    // it waits on nothing: a start that waited for the daemon that had gone
    // froze the window for 30 s before it failed. The bound is far from
    // both that wait and what the start costs (the figure is printed).
    const QString second = dir.filePath(QStringLiteral("after-restart.wmv"));
    AnswerStart(watcher, {kStackCamera, 0, kStackMicrophone, 0, second});
    QElapsedTimer clock;
    clock.start();
    w.B_Start->click();
    const double started = clock.elapsed() / 1000.0;
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(started, 15.0) << "the start waited " << started << " s";
    std::cout << "[ figures  ] the start after the restart took " << started << " s\n";
    EXPECT_TRUE(WaitForPreviewFrames(w, 165)) << "the preview stopped at frame " << PreviewStamp(w);
    ASSERT_TRUE(ClickStopAndWait(w));
    // Read through in both readers, every frame in order; how close the beep
    // and the square come in an ordinary take is the Session tests' to hold.
    CheckFile(second, 120, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Stacks, DeviceReplug, ::testing::ValuesIn(kCases), CaseName);

namespace {
class DeviceBack : public DeviceStackTest {};
}  // namespace

// A camera that comes back without the format the take records (its node now
// offers only 320x240) is said once and stays out: its picture stays filled
// in to the stop, it is never switched to another format, and the file reads
// through in both readers.
TEST_F(DeviceBack, ACameraBackWithoutTheChosenFormatIsSaidAndLeftOut)
{
    const QString path = dir.filePath(QStringLiteral("changed.wmv"));
    ASSERT_NO_FATAL_FAILURE(Start({true, true}));
    ASSERT_NO_FATAL_FAILURE(StartRecording(path));
    ASSERT_TRUE(WaitForPreviewFrames(w, 30));
    ASSERT_TRUE(session->Pull(camera)) << session->Error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(Gone(FailingPart::Camera)); }, 30000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    PipeWireSession::Node smaller = camera;
    smaller.caps = QStringLiteral("video/x-raw,format=YUY2,width=320,height=240,framerate=30/1");
    ASSERT_TRUE(session->Replug(smaller)) << session->Error().toStdString();
    const QString refused =
        QStringLiteral("カメラが戻りましたが、選んだ形式では使えません: %1 (録画は続いています)").arg(kStackCamera);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(refused); }, 30000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    // Two seconds more of the take, by the picture filled in.
    const auto filled = [&] { return SessionProbe(w.Session()).Writer().Branch()->VideoKeepAlive().filled / 1e9; };
    const double filledAtReturn = filled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filled() >= filledAtReturn + 2; }, 30000));
    ASSERT_TRUE(ClickStopAndWait(w));

    EXPECT_EQ(w.StatusLines().count(refused), 1);
    EXPECT_FALSE(w.StatusLines().contains(Back(FailingPart::Camera)));
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    EXPECT_GT(GstreamerDecodedFrames(path), 90);
    const StampRun stamps = ReadStampRun(path);
    EXPECT_EQ(stamps.unreadable + stamps.backwards, 0) << "frames of the camera in another format";
    EXPECT_GE(stamps.repeated, 2 * 30);
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary);
    EXPECT_GE(summary->pictureGap, 2.0);
}

// Between two takes the camera and the microphone are pulled out and put back
// (new nodes of the same names): the next start lists them and records them
// as usual, without restarting the program.
TEST_F(DeviceBack, DevicesPutBackBetweenTakesAreRecordedByTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(Start({true, true}));
    ASSERT_NO_FATAL_FAILURE(Record(dir.filePath(QStringLiteral("before.wmv")), 30));
    const auto serials = [&] {
        QStringList out;
        for (const char* deviceClass : {"Video/Source", "Audio/Source"})
            for (const gst::Device& d : DeviceWatch::Instance().Devices(deviceClass)) {
                gst::Structure props(gst_device_get_properties(d.get()));
                const char* name = props ? gst_structure_get_string(props.get(), "node.name") : nullptr;
                if (name && (camera.nodeName == QString::fromUtf8(name) || microphone.nodeName == QString::fromUtf8(name)))
                    out << QString::fromUtf8(gst_structure_get_string(props.get(), "object.serial"));
            }
        out.sort();
        return out;
    };
    const QStringList before = serials();
    ASSERT_FALSE(before.isEmpty());
    for (const PipeWireSession::Node* node : {&camera, &microphone}) {
        ASSERT_TRUE(session->Pull(*node)) << session->Error().toStdString();
        ASSERT_TRUE(session->Replug(*node)) << session->Error().toStdString();
    }
    // The program has seen both come back: new nodes, so new serials, as many
    // as before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList now = serials();
            if (now.size() != before.size())
                return false;
            for (const QString& serial : now)
                if (before.contains(serial))
                    return false;
            return true;
        },
        20000))
        << "the program never saw both devices come back";
    const QString path = dir.filePath(QStringLiteral("after.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(path, 165));
    EXPECT_FALSE(w.StatusLines().join(QLatin1Char('|')).contains(QLatin1Char('$')));
    CheckFile(path, 120);
}
