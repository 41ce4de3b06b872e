// The quality slider decides the video bitrate of a real recording.
#include "media/FilterGraph.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>

// Disabled: avenc_wmv2 (GStreamer 1.22 / FFmpeg 5.1) stays at its coarsest
// quantiser whatever bitrate it is given, so the file's bitrate does not follow
// the slider yet. Run with --gtest_also_run_disabled_tests to see the figures.
TEST(ProfileRecording, DISABLED_TheMeasuredVideoBitrateFollowsTheSlider)
{
    const struct {
        int slider;
        double synthesized;
    } cases[] = {{6, 267264}, {20, 804864}};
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
        ASSERT_TRUE(w.FilterGraph1->IsRunning());
        Wait(5000);
        w.B_Stop->click();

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
    }
}
