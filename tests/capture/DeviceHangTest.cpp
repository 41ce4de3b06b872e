// SPDX-License-Identifier: GPL-3.0-or-later
// Devices that stop sending without a word, through a desktop's real device
// stack: the process that publishes a PipeWire node is stopped (SIGSTOP) in
// the middle of a recording, as a hung driver or a frozen camera leaves its
// node in place and sends nothing. The other device's stream must go on
// into the file, the user must be told while it happens, and a device that
// comes back must go on in the same file, in sync.
#include "media/graph/FilterGraph.h"
#include "tests/capture/DeviceStack.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RecordingCheck.h"
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>

namespace {

enum class Device { Camera, Microphone };

struct Stack {
    const char* name;
    Device hung;
    bool pulse;  // the microphone through PulseAudio (pipewire-pulse runs)
};

std::string StackName(const ::testing::TestParamInfo<Stack>& info)
{
    return info.param.name;
}

const Stack kStacks[] = {
    {"CameraThroughPipeWire", Device::Camera, true},
    {"MicrophoneThroughPulseAudio", Device::Microphone, true},
    {"MicrophoneThroughPipeWire", Device::Microphone, false},
};

QString SilentLine(Device device)
{
    return device == Device::Camera
               ? QStringLiteral("カメラから映像が届いていません: %1 (録画は続いています)").arg(kStackCamera)
               : QStringLiteral("オーディオデバイスから音声が届いていません: %1 (録画は続いています)").arg(kStackMicrophone);
}

QString BackLine(Device device)
{
    return device == Device::Camera ? QStringLiteral("カメラの映像が戻りました: %1").arg(kStackCamera)
                                    : QStringLiteral("オーディオデバイスの音声が戻りました: %1").arg(kStackMicrophone);
}

class DeviceHang : public DeviceStackTest, public ::testing::WithParamInterface<Stack> {
protected:
    const PipeWireSession::Node& Hung() const { return GetParam().hung == Device::Camera ? camera : microphone; }

    // How far the device that still works has got, in seconds: the sound the
    // program received while the camera hangs, the camera's frames while the
    // microphone hangs.
    double Working() const
    {
        return GetParam().hung == Device::Camera ? sound->Seconds() : PreviewStamp(w) / 30.0;
    }

    bool WaitForLine(const QString& line)
    {
        return QTest::qWaitFor([&] { return w.StatusLines().contains(line); }, 20000);
    }

    // Records 4 s, then stops the hung device's publisher, and waits until
    // the status log says so; `said` gets how far the working device had got
    // since the hang when it did.
    void RecordUntilTheHangIsSaid(const QString& path, double* said)
    {
        ASSERT_NO_FATAL_FAILURE(Start({true, GetParam().pulse}));
        ASSERT_NO_FATAL_FAILURE(StartRecording(path));
        sound = CountSound();
        ASSERT_TRUE(WaitForPreviewFrames(w, 120)) << "the preview stopped at frame " << PreviewStamp(w);
        ASSERT_TRUE(session->Freeze(Hung())) << session->Error().toStdString();
        hungAt = Working();
        ASSERT_TRUE(WaitForLine(SilentLine(GetParam().hung))) << w.StatusLines().join(QLatin1Char('|')).toStdString();
        *said = Working() - hungAt;
    }

    std::unique_ptr<SoundCounter> sound;
    double hungAt = 0;
};

// Seconds of the stream in the file, from its first packet to the end of its last.
double Covered(const QString& path, const QString& kind)
{
    return StreamPacketTotals(path, kind).seconds;
}

}  // namespace

// A device hangs 4 s into a 14 s take and stays hung: the other stream is
// written to the end, the hang is said within 2 s, and the file covers the
// whole take with both streams (the hung one filled in: the last picture, or
// silence).
TEST_P(DeviceHang, TheOtherStreamGoesOnToTheEnd)
{
    const QString path = dir.filePath(QStringLiteral("hung.wmv"));
    double said = 0;
    ASSERT_NO_FATAL_FAILURE(RecordUntilTheHangIsSaid(path, &said));
    EXPECT_LT(said, 2.0) << "the hang was said " << said << " s after it began";
    EXPECT_TRUE(w.B_Stop->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Working() >= hungAt + 10; }, 30000))
        << "the working device stopped too, at " << Working() << " s";
    ASSERT_TRUE(ClickStopAndWait(w));

    // Said once, and the recording's summary counts the gap.
    EXPECT_EQ(w.StatusLines().count(SilentLine(GetParam().hung)), 1);
    EXPECT_FALSE(w.StatusLines().contains(BackLine(GetParam().hung)));
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(summary->seconds, 13.5);
    EXPECT_GE(GetParam().hung == Device::Camera ? summary->pictureGap : summary->soundGap, 9.0);

    // Both streams cover the take, and every reader reads it to the end.
    EXPECT_GE(Covered(path, QStringLiteral("audio")), 13.5);
    EXPECT_GE(Covered(path, QStringLiteral("video")), 13.5);
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    EXPECT_GT(GstreamerDecodedFrames(path), 13 * 30 - 30) << "frames decoded by asfdemux";
    const auto gst = GstreamerDuration(path);
    ASSERT_TRUE(gst);
    EXPECT_GE(*gst, 13.5);
    // The camera's frames up to the hang, then its last picture again.
    const StampRun stamps = ReadStampRun(path);
    EXPECT_EQ(stamps.unreadable + stamps.backwards, 0);
    if (GetParam().hung == Device::Camera)
        EXPECT_GE(stamps.repeated, 9 * 30);
    else
        EXPECT_EQ(stamps.repeated, 0);
}

// A device hangs 4 s in and comes back 4 s later: it goes on in the same
// file, in sync, and both its hang and its return are said.
TEST_P(DeviceHang, ADeviceThatComesBackGoesOnInSync)
{
    const QString path = dir.filePath(QStringLiteral("back.wmv"));
    double said = 0;
    ASSERT_NO_FATAL_FAILURE(RecordUntilTheHangIsSaid(path, &said));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Working() >= hungAt + 4; }, 30000));
    ASSERT_TRUE(session->Thaw(Hung())) << session->Error().toStdString();
    ASSERT_TRUE(WaitForLine(BackLine(GetParam().hung))) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    const double back = Working();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Working() >= back + 5; }, 30000));
    ASSERT_TRUE(ClickStopAndWait(w));

    // Both streams to the end.
    const double audio = Covered(path, QStringLiteral("audio"));
    const double video = Covered(path, QStringLiteral("video"));
    EXPECT_NEAR(audio, video, 0.5);
    EXPECT_GE(std::min(audio, video), 12.5);
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");

    // The camera's frames go on after the gap, one by one.
    const std::vector<int> stamps = ReadStamps(path);
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), -1), 0);
    const auto lastRepeat = std::adjacent_find(stamps.rbegin(), stamps.rend());
    const size_t after = lastRepeat == stamps.rend() ? 0 : size_t(stamps.rend() - lastRepeat);
    int gaps = 0;
    for (size_t i = after + 1; i < stamps.size(); ++i)
        gaps += stamps[i] != stamps[i - 1] + 1 ? 1 : 0;
    // One jump where the camera came back (the frames it did not capture
    // while stopped), and none after it but for frames the program counted
    // lost (PipeWire hands a consumer one frame a cycle, and a consumer late
    // for its cycle on a loaded machine loses it).
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary);
    EXPECT_LE(gaps, (GetParam().hung == Device::Camera ? 1 : 0) + summary->lost);
    EXPECT_GE(stamps.size() - after, size_t(4 * 30)) << "frames after the gap";

    // The beep and the white square pair up after the gap as before it.
    const SyncMarks marks = ReadSyncMarks(path);
    const double end = std::max(audio, video);
    SyncMarks lastSeconds;
    std::copy_if(marks.squares.begin(), marks.squares.end(), std::back_inserter(lastSeconds.squares),
                 [&](double t) { return t > end - 4.5 && t < end - 0.5; });
    lastSeconds.beeps = marks.beeps;
    const std::vector<double> offsets = BeepsAgainstSquares(lastSeconds);
    EXPECT_GE(lastSeconds.squares.size(), 3u);
    EXPECT_EQ(offsets.size(), lastSeconds.squares.size()) << "white squares without a beep after the gap";
    for (double offset : offsets)
        EXPECT_LT(std::abs(offset), GetParam().pulse ? 0.1 : 0.15) << "beep against square: " << offset << " s";
}

INSTANTIATE_TEST_SUITE_P(Stacks, DeviceHang, ::testing::ValuesIn(kStacks), StackName);

namespace {
using CameraStart = DeviceStackTest;
}  // namespace

// A camera that takes the link and never sends a frame: the sound of the
// whole take is in the file, and the user is told.
TEST_F(CameraStart, ACameraThatNeverSendsAFrameLeavesTheSoundWhole)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, {true, -1}));
    const QString path = dir.filePath(QStringLiteral("dark.wmv"));
    ASSERT_NO_FATAL_FAILURE(StartRecording(path));
    const auto sound = CountSound();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(SilentLine(Device::Camera)); }, 20000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sound->Seconds() >= 5; }, 30000));
    ASSERT_TRUE(ClickStopAndWait(w));

    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_GE(summary->pictureGap, summary->seconds - 0.5);
    // The sound from the start: what the program received, and the seconds
    // before Play() let the recording begin.
    EXPECT_GE(Covered(path, QStringLiteral("audio")), sound->Seconds());
    EXPECT_GE(Covered(path, QStringLiteral("video")), Covered(path, QStringLiteral("audio")) - 0.5);
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
}

// A camera that sends its first frame a little late is no hung camera.
TEST_F(CameraStart, ACameraThatStartsLateIsNotTakenForHung)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, {true, 800}));
    const QString path = dir.filePath(QStringLiteral("late.wmv"));
    ASSERT_NO_FATAL_FAILURE(Record(path, 90));
    EXPECT_EQ(SaidApartFromLosses(), (QStringList{QStringLiteral("録画開始"), QStringLiteral("停止処理中"),
                                            QStringLiteral("録画停止")}));
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->pictureGap, 0);
    EXPECT_EQ(summary->soundGap, 0);
    // The camera's own frames from its first one, none filled in, and those
    // missing counted.
    EXPECT_EQ(FfmpegDecodeErrors(path).toStdString(), "");
    const StampRun stamps = ReadStampRun(path);
    EXPECT_GT(stamps.frames, 60);
    EXPECT_EQ(stamps.unreadable + stamps.repeated + stamps.backwards, 0);
    EXPECT_EQ(stamps.dropped, summary->lost);
}
