// SPDX-License-Identifier: GPL-3.0-or-later
// The sound level meter and the silent microphone through a desktop's real
// device stack: the synthetic microphone published as a PipeWire node,
// recorded through PulseAudio (pipewire-pulse) and through PipeWire itself,
// and muted at its source as a muted input sends silence.
#include "media/render/VideoWindow.h"
#include "tests/capture/DeviceStack.h"
#include "tests/capture/OverlayChecks.h"
#include <QPushButton>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Path {
    const char* name;
    bool pulse;  // the microphone through PulseAudio (pipewire-pulse runs)
};

std::string PathName(const ::testing::TestParamInfo<Path>& info)
{
    return info.param.name;
}

const Path kPaths[] = {{"ThroughPulseAudio", true}, {"ThroughPipeWire", false}};

class StackMicrophone : public DeviceStackTest, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override
    {
        DeviceStackTest::SetUp();
        if (IsSkipped())
            return;
        w.show();
        ASSERT_NO_FATAL_FAILURE(Start({true, GetParam().pulse}));
    }
};

}  // namespace

// The meter shows the node's beep at the level ffmpeg reads from the file.
TEST_P(StackMicrophone, TheMeterShowsTheBeepAtTheLevelOfTheFile)
{
    const QString path = dir.filePath(QStringLiteral("beep.wmv"));
    ASSERT_NO_FATAL_FAILURE(StartRecording(path));
    MeterWatch meter;
    ASSERT_TRUE(WatchMeter(w, meter)) << "the preview stopped at frame " << PreviewStamp(w);
    ASSERT_TRUE(ClickStopAndWait(w));
    ExpectMeterAgreesWithFile(meter, path);
}

// The node muted at its source: said after 5 s of silence, once, and its
// sound coming back is said once.
TEST_P(StackMicrophone, AMutedMicrophoneIsSaidOnceAndSoIsItsSound)
{
    ASSERT_NO_FATAL_FAILURE(StartRecording(dir.filePath(QStringLiteral("muted.wmv"))));
    ASSERT_TRUE(WaitForPreviewFrames(w, 30));
    ASSERT_TRUE(session->Mute(microphone, true)) << session->Error().toStdString();
    ExpectSilenceSaidOnceAndItsEnd(w, kStackMicrophone,
                                   [&] { EXPECT_TRUE(session->Mute(microphone, false)) << session->Error().toStdString(); });
    ASSERT_TRUE(ClickStopAndWait(w));
}

INSTANTIATE_TEST_SUITE_P(DeviceStack, StackMicrophone, ::testing::ValuesIn(kPaths), PathName);
