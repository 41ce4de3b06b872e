// SPDX-License-Identifier: GPL-3.0-or-later
// The quality slider decides the video bitrate of a real recording, on the
// test pattern and on a picture like a webcam's.
#include "capture/RecordingSession.h"
#include "capture/SessionProbe.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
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

namespace {

// Sets the scene of the test camera in `element` (the camera, or a bin
// holding it); false when there is none.
bool ShowScene(GstElement* element, const char* scene)
{
    if (!element)
        return false;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "scene")) {
        gst_util_set_object_arg(G_OBJECT(element), "scene", scene);
        return true;
    }
    bool found = false;
    if (GST_IS_BIN(element))
        for (GList* child = GST_BIN_CHILDREN(element); child; child = child->next)
            found = ShowScene(GST_ELEMENT(child->data), scene) || found;
    return found;
}

}  // namespace

// Ten seconds of the test camera's noisy room (a picture like a webcam's
// indoors, far harder to code than the pattern) at 1280x720, the slider at
// its default: the file's video bitrate, read back from its packets, is
// within 5 % of what the slider asks for.
TEST(ProfileRecording, ANoisyWebcamPictureGetsTheSlidersBitrate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noisy.wmv"));
    RecordingSession session;
    QSignalSpy finished(&session, &RecordingSession::Finished);
    RecordingPlan plan;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan, QStringLiteral("YUY2 1280X720,")));
    ASSERT_TRUE(ShowScene(SessionProbe(session).Camera().CurrentFilter()->Element(), "noisy"));
    plan.file = path;
    session.Start(plan);
    ASSERT_TRUE((session.CurrentState() == RecordingSession::State::Recording));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return SessionProbe(session).Writer().Branch()->VideoFramesWritten() >= 300; }, 120000));
    session.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    ASSERT_TRUE(finished.first().first().value<RecordingResult>().complete) << "the file was not complete";

    const PacketTotals video = StreamPacketTotals(path, QStringLiteral("video"));
    ASSERT_GT(video.seconds, 9.5);
    const double measured = video.bytes * 8.0 / video.seconds;
    std::printf("noisy 1280x720, slider 6: asked %d bit/s, measured %.0f bit/s (%.3f)\n",
                plan.encoding.videoBitrate, measured, measured / plan.encoding.videoBitrate);
    EXPECT_NEAR(measured / plan.encoding.videoBitrate, 1.0, 0.05);
}
