// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder falls behind (held still, as a busy machine or a slow disk
// would hold it): the capture buffer in front of it takes the camera's
// frames, the preview yields, and what is lost beyond the buffer is counted
// exactly as the file misses it; a stop writes what the buffer holds.
#include "capture/SessionProbe.h"
#include "capture/RecordingSession.h"
#include "capture/StatusText.h"
#include "media/graph/CaptureBuffer.h"
#include "media/devices/DeviceFilter.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/graph/Pin.h"
#include "media/graph/FilterGraph.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/Devices.h"
#include "tests/support/EncoderHold.h"
#include "tests/support/RecordingCheck.h"
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

TEST(EncoderStall, TheCaptureBufferTakesTheStallAndWhatItCannotTakeIsCounted)
{
    const struct {
        const char* name;
        QString format;           // the camera's format row, as its description has it
        std::uint64_t holdUntilBuffered;  // held until the buffer has this many frames...
        std::uint64_t holdUntilLost;      // ...or until this many are lost
        std::uint64_t frameBytes;         // a frame as the buffer holds it, at most
    } cases[] = {
        {"a short stall loses nothing", QStringLiteral("YUY2 1280X720,"), 15, 0, 1280 * 720 * 2},
        {"a stall beyond the buffer", QStringLiteral("YUY2 1280X720,"), 0, 30, 1280 * 720 * 2},
        {"JPEG frames are buffered before decoding", QStringLiteral("MJPG 1920X1080,"), 60, 0, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stall.wmv"));
        RecordingSession session;
        QSignalSpy said(&session, &RecordingSession::Said);
        QSignalSpy finished(&session, &RecordingSession::Finished);
        RecordingPlan plan;
        ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan, c.format));
        plan.file = path;
        session.Start(plan);
        ASSERT_TRUE((session.CurrentState() == RecordingSession::State::Recording));
        ASSERT_TRUE(QTest::qWaitFor([&] { return SessionProbe(session).Writer().Branch()->VideoFramesWritten() >= 15; }, 30000));

        EncoderHold hold(SessionProbe(session).Writer());
        std::uint64_t mostBuffered = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const CameraFrameCounts frames = session.CameraFrames();
                mostBuffered = std::max(mostBuffered, frames.buffered);
                return c.holdUntilLost ? frames.Lost() >= c.holdUntilLost : frames.buffered >= c.holdUntilBuffered;
            },
            60000))
            << "buffered " << session.CameraFrames().buffered << ", lost " << session.CameraFrames().Lost();
        const std::uint64_t heldFromPreview = session.CameraFrames().previewHeld;
        hold.Release();
        // The encoder catches up with the buffer before the stop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.CameraFrames().buffered == 0; }, 60000));
        const std::uint64_t lost = session.CameraFrames().Lost();
        const std::uint64_t letGo = session.CameraFrames().droppedByBuffer;
        session.Stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 30000));
        ASSERT_TRUE(finished.first().first().value<RecordingResult>().complete) << "the file was not complete";

        // Memory stays bounded: the buffer never held more than its bytes allow.
        const bool jpeg = c.format.startsWith(QLatin1String("MJPG"));
        EXPECT_LE(mostBuffered, (jpeg ? CaptureBuffer::kCompressedBytes : CaptureBuffer::kRawBytes) / c.frameBytes + 1);
        // While the file's frames waited, the preview's were held back (JPEG
        // frames wait undecoded, and the preview with them).
        if (!jpeg) {
            EXPECT_GT(heldFromPreview, 0u);
        }

        const StampRun run = ReadStampRun(path);
        ASSERT_TRUE(run.read);
        EXPECT_EQ(run.unreadable, 0);
        EXPECT_EQ(run.repeated, 0);
        EXPECT_EQ(run.backwards, 0);
        // What was lost is what the file misses, and the recording says so.
        EXPECT_EQ(std::uint64_t(run.dropped), lost);
        EXPECT_EQ(finished.first().first().value<RecordingResult>().lost, lost);
        EXPECT_EQ(finished.first().first().value<RecordingResult>().frames, std::uint64_t(run.frames));
        QStringList lines;
        for (const QList<QVariant>& line : said)
            lines << line.first().toString();
        if (c.holdUntilLost) {
            EXPECT_GE(lost, c.holdUntilLost);
            ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("フレームが欠落しています (欠落 "))) << lines[0].toStdString();
        } else {
            // The buffer let nothing go. (A test camera starved of the
            // processor on a loaded machine skips frames itself, as a real
            // one would: those are counted and said like any other.)
            EXPECT_EQ(letGo, 0u);
            EXPECT_EQ(lines.size(), lost > 0 ? 1 : 0) << lines.join(QLatin1Char('|')).toStdString();
        }
    }
}

// The stop comes while frames still wait for the encoder: they all go into
// the file before it is finished, and none is counted lost.
TEST(EncoderStall, AStopWritesEveryFrameCapturedBeforeIt)
{
    const struct {
        const char* name;
        QString format;
    } cases[] = {
        {"raw frames wait after the split", QStringLiteral("YUY2 1280X720,")},
        {"JPEG frames wait before the decoder", QStringLiteral("MJPG 1920X1080,")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drained.wmv"));
        RecordingSession session;
        QSignalSpy finished(&session, &RecordingSession::Finished);
        RecordingPlan plan;
        ASSERT_NO_FATAL_FAILURE(OpenTestDevices(session, plan, c.format));
        plan.file = path;
        // The number of the camera's latest frame (its stamp).
        auto latest = std::make_shared<std::atomic<guint64>>(0);
        gst::Pad camera(AsBaseFilter(SessionProbe(session).Camera()).Pins().front()->Pad(), gst::AddRef);
        const gulong probe = gst_pad_add_probe(
            camera.get(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                *static_cast<std::atomic<guint64>*>(data) = GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info));
                return GST_PAD_PROBE_OK;
            },
            latest.get(), nullptr);
        session.Start(plan);
        ASSERT_TRUE((session.CurrentState() == RecordingSession::State::Recording));
        ASSERT_TRUE(QTest::qWaitFor([&] { return SessionProbe(session).Writer().Branch()->VideoFramesWritten() >= 15; }, 30000));

        EncoderHold hold(SessionProbe(session).Writer());
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.CameraFrames().buffered >= 45; }, 60000))
            << "buffered " << session.CameraFrames().buffered;
        const guint64 lastBeforeStop = latest->load();
        session.Stop();
        hold.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
        gst_pad_remove_probe(camera.get(), probe);
        ASSERT_TRUE(finished.first().first().value<RecordingResult>().complete) << "the file was not complete";

        // Every frame up to the click, in order, none lost.
        const StampRun run = ReadStampRun(path);
        ASSERT_TRUE(run.read);
        EXPECT_EQ(run.unreadable + run.repeated + run.backwards + run.dropped, 0);
        ASSERT_GE(run.last, 0);
        const uint16_t beyond = uint16_t(uint16_t(run.last) - uint16_t(lastBeforeStop));
        EXPECT_LT(beyond, 0x8000u) << "the file ends at frame " << run.last << ", the camera had sent frame "
                                   << lastBeforeStop;
        EXPECT_EQ(finished.first().first().value<RecordingResult>().lost, 0u);
        EXPECT_EQ(finished.first().first().value<RecordingResult>().frames, std::uint64_t(run.frames));
    }
}
