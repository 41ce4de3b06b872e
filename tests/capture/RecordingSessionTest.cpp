// SPDX-License-Identifier: GPL-3.0-or-later
// The recording session without a window: the lists, the two-step start, and
// a stop that returns at once and says when the file is finished.
#include "capture/RecordingSession.h"
#include "media/devices/SysDevEnum.h"
#include "media/graph/FilterGraph.h"
#include "media/render/VideoWindow.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(RecordingSession, RecordsWithoutAWindowAndSaysOnceWhenTheFileIsFinished)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.wmv"));
    RecordingSession session;
    QSignalSpy said(&session, &RecordingSession::Said);
    QSignalSpy begun(&session, &RecordingSession::StopBegun);
    QSignalSpy finished(&session, &RecordingSession::Finished);
    ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session));
    session.Start(path, 6);
    ASSERT_TRUE(session.Recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.VideoWindow1->FramesShown() >= 30; }, 20000));

    session.Stop();
    EXPECT_TRUE(session.Stopping());
    EXPECT_TRUE(session.FilterGraph1->Active());
    EXPECT_EQ(finished.count(), 0);
    session.Stop();  // a second stop while the first goes on
    EXPECT_EQ(begun.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished.first().first().toBool()) << "the file was not complete";
    EXPECT_FALSE(session.Recording());
    EXPECT_FALSE(session.Stopping());
    EXPECT_FALSE(session.FilterGraph1->Active());
    EXPECT_EQ(said.count(), 0);
    // At least the 30 frames the preview showed.
    ExpectWmvFile(path, QSize(640, 480), 29);
}

TEST(RecordingSession, AStopWithoutARecordingReleasesTheGraphAndFinishesAtOnce)
{
    RecordingSession session;
    QSignalSpy finished(&session, &RecordingSession::Finished);
    session.FilterGraph1->SetActive(true);
    session.Stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_FALSE(session.FilterGraph1->Active());
}
