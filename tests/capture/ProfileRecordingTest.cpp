// SPDX-License-Identifier: GPL-3.0-or-later
// The quality slider decides the video bitrate of a real recording.
#include "capture/SessionProbe.h"
#include "media/graph/FilterGraph.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>

// Five seconds (150 frames) of the synthetic camera's moving picture at 640x480; prints
// both figures. The key frames follow the profile too.
TEST(ProfileRecording, TheMeasuredVideoBitrateFollowsTheSlider)
{
    const struct {
        int slider;
        double synthesized;
    } cases[] = {{1, 75264}, {6, 267264}, {20, 804864}};
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        const QString path = dir.filePath(QStringLiteral("q%1.wmv").arg(c.slider));
        ModalWatcher watcher;  // declared first: it also answers the windows' teardown
        ProgramWindows windows;
        TF_Main& w = *windows.main;
        w.TB_Comp->setValue(c.slider);
        AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, path});
        w.B_Start->click();
        ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning());
        ASSERT_TRUE(WaitForPreviewFrames(w, 150)) << "the preview stopped at frame " << PreviewStamp(w);
        EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";

        const auto probed = ProbeFile(path);
        ASSERT_TRUE(probed && probed->Stream(QStringLiteral("video")));
        EXPECT_EQ(probed->Stream(QStringLiteral("video"))->width, 640);
        EXPECT_EQ(probed->Stream(QStringLiteral("video"))->height, 480);
        const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
        ASSERT_GT(video.seconds, 4.0);
        const double measured = video.bytes * 8.0 / video.seconds;
        std::printf("slider %d: synthesized %.0f bit/s, measured %.0f bit/s (%.2f)\n", c.slider, c.synthesized,
                    measured, measured / c.synthesized);
        EXPECT_NEAR(measured / c.synthesized, 1.0, 0.25);
        // The profile spaces key frames 8 s apart: in 5 s, just the first frame.
        EXPECT_EQ(video.keyFrames, 1);
    }
}
