// SPDX-License-Identifier: GPL-3.0-or-later
// The recording session without a window: the lists, the two-step start, and
// a stop that returns at once and says when the file is finished.
#include "capture/SessionProbe.h"
#include "capture/RecordingSession.h"
#include "capture/SessionProbe.h"
#include "tests/support/RecordingCheck.h"
#include "media/devices/SysDevEnum.h"
#include "media/graph/FilterGraph.h"
#include "media/render/VideoWindow.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "base/Exceptions.h"
#include "media/graph/MediaError.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

TEST(RecordingSession, RecordsWithoutAWindowAndSaysOnceWhenTheFileIsFinished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.wmv"));
    RecordingSession session;
    QSignalSpy said(&session, &RecordingSession::Said);
    QSignalSpy begun(&session, &RecordingSession::StopBegun);
    QSignalSpy finished(&session, &RecordingSession::Finished);
    RecordingPlan plan;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan));
    plan.file = path;
    session.Start(plan);
    ASSERT_TRUE((session.CurrentState() == RecordingSession::State::Recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.Preview()->FramesShown() >= 30; }, 20000));

    session.Stop();
    EXPECT_TRUE((session.CurrentState() == RecordingSession::State::Stopping));
    EXPECT_TRUE(SessionProbe(session).GraphActive());
    EXPECT_EQ(finished.count(), 0);
    session.Stop();  // a second stop while the first goes on
    EXPECT_EQ(begun.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().value<RecordingResult>().complete) << "the file was not complete";
    EXPECT_FALSE((session.CurrentState() == RecordingSession::State::Recording));
    EXPECT_FALSE((session.CurrentState() == RecordingSession::State::Stopping));
    EXPECT_FALSE(SessionProbe(session).GraphActive());
    EXPECT_EQ(said.count(), 0);
    // At least the 30 frames the preview showed.
    ExpectWmvFile(path, QSize(640, 480), 29);
}

TEST(RecordingSession, AStopWithoutARecordingReleasesTheGraphAndFinishesAtOnce)
{
    RecordingSession session;
    QSignalSpy finished(&session, &RecordingSession::Finished);
    SessionProbe(session).Graph().SetActive(true);
    session.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
    EXPECT_FALSE(finished.first().first().value<RecordingResult>().recorded);
    EXPECT_FALSE(SessionProbe(session).GraphActive());
}

namespace {
// An element that refuses the first step of a stop (paused to ready) once:
// put into a running graph, it makes the graph's stop fail.
struct RefusingStop {
    GstElement parent;
};
struct RefusingStopClass {
    GstElementClass parent_class;
};
G_DEFINE_TYPE(RefusingStop, refusing_stop, GST_TYPE_ELEMENT)
std::atomic<bool> g_refused{false};
GstStateChangeReturn RefuseStop(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY && !g_refused.exchange(true))
        return GST_STATE_CHANGE_FAILURE;
    return GST_ELEMENT_CLASS(refusing_stop_parent_class)->change_state(element, transition);
}
void refusing_stop_class_init(RefusingStopClass* klass)
{
    GST_ELEMENT_CLASS(klass)->change_state = RefuseStop;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "refusing stop", "Testing",
                                          "refuses to stop once", "Kestrova");
}
void refusing_stop_init(RefusingStop*) {}
}  // namespace

// Everything the window tells about a stopped recording comes with Finished:
// the figures of the file that was written, or why the graph would not stop.
TEST(RecordingSession, FinishedCarriesTheRecordingsFiguresOrTheStopsError)
{
    struct Case {
        const char* name;
        bool refuseStop;
    } cases[] = {{"stopped", false}, {"the graph refuses to stop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("result.wmv"));
        RecordingSession session;
        QSignalSpy finished(&session, &RecordingSession::Finished);
        RecordingPlan plan;
        ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan));
        plan.file = path;
        session.Start(plan);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.Preview()->FramesShown() >= 30; }, 20000));
        if (c.refuseStop) {
            g_refused = false;
            GstElement* refusing = GST_ELEMENT(g_object_new(refusing_stop_get_type(), nullptr));
            GstBin* graph = GST_BIN(SessionProbe(session).Graph().Pipeline());
            ASSERT_TRUE(gst_bin_add(graph, refusing));
            ASSERT_TRUE(gst_element_sync_state_with_parent(refusing));
        }
        session.Stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
        ASSERT_EQ(finished.count(), 1);
        const RecordingResult result = finished.first().first().value<RecordingResult>();
        EXPECT_TRUE(result.recorded);
        EXPECT_EQ(result.file, path);
        EXPECT_EQ(session.CurrentState(), RecordingSession::State::Idle);
        EXPECT_FALSE(SessionProbe(session).GraphActive()) << "released all the same";
        if (c.refuseStop) {
            ASSERT_TRUE(result.error);
            EXPECT_FALSE(result.known);
            EXPECT_THROW(std::rethrow_exception(result.error), EMediaError);
            continue;
        }
        EXPECT_FALSE(result.error);
        ASSERT_TRUE(result.known);
        EXPECT_TRUE(result.complete);
        // The figures are the file's, as an independent reader finds it.
        const StampRun run = ReadStampRun(path);
        ASSERT_TRUE(run.read);
        EXPECT_EQ(result.frames, std::uint64_t(run.frames));
        EXPECT_EQ(result.lost, std::uint64_t(run.dropped));
        const std::optional<double> seconds = GstreamerDuration(path);
        ASSERT_TRUE(seconds);
        EXPECT_NEAR(result.seconds, *seconds, 0.2);
        EXPECT_EQ(result.pictureGap, 0.0);
        EXPECT_EQ(result.soundGap, 0.0);
    }
}
