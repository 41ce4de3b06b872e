// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/SessionProbe.h"
#include "tests/capture/DeviceStack.h"
#include "forms/ListBox.h"
#include "media/devices/DeviceFilter.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/BaseFilter.h"
#include "media/graph/FilterGraph.h"
#include "media/graph/Pin.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RecordingCheck.h"
#include <QPushButton>
#include <gst/audio/audio.h>
#include <cmath>
#include <string>

QStringList Rows(const TListBox* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

SoundCounter::SoundCounter(GstPad* pad) : pad_(pad, gst::AddRef)
{
    probe_ = gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad* p, GstPadProbeInfo* info, gpointer data) {
            auto& tally = **static_cast<std::shared_ptr<Tally>*>(data);
            gst::Caps caps(gst_pad_get_current_caps(p), gst::Adopt);
            GstAudioInfo audio;
            if (caps && gst_audio_info_from_caps(&audio, caps.get()) && GST_AUDIO_INFO_BPF(&audio) > 0) {
                tally.samples += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)) / GST_AUDIO_INFO_BPF(&audio);
                tally.rate = GST_AUDIO_INFO_RATE(&audio);
            }
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Tally>(tally_), [](gpointer data) { delete static_cast<std::shared_ptr<Tally>*>(data); });
}

SoundCounter::~SoundCounter()
{
    gst_pad_remove_probe(pad_.get(), probe_);
}

double SoundCounter::Seconds() const
{
    const int rate = tally_->rate;
    return rate > 0 ? double(tally_->samples) / rate : 0;
}

void DeviceStackTest::SetUp()
{
    if (DeviceWatch::HasInstance())
        GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
}

void DeviceStackTest::Start(PipeWireSession::Options options)
{
    Start(options, PipeWireSession::Stall{});
}

void DeviceStackTest::Start(PipeWireSession::Options options, PipeWireSession::Stall cameraStall)
{
    session = std::make_unique<PipeWireSession>(options);
    ASSERT_TRUE(session->Started()) << session->Error().toStdString();
    camera = session->AddCamera(kStackCamera, kPipeWireCameraCaps, cameraStall);
    ASSERT_TRUE(camera) << session->Error().toStdString();
    microphone = session->AddMicrophone(kStackMicrophone);
    ASSERT_TRUE(microphone) << session->Error().toStdString();
}

void DeviceStackTest::StartRecording(const QString& path)
{
    AnswerStart(watcher, {kStackCamera, 0, kStackMicrophone, 0, path});
    w.B_Start->click();
    ASSERT_TRUE(SessionProbe(w.Session()).GraphRunning()) << watcher.BoxTexts().join(QLatin1Char('\n')).toStdString();
}

void DeviceStackTest::Record(const QString& path, int frames)
{
    ASSERT_NO_FATAL_FAILURE(StartRecording(path));
    EXPECT_TRUE(WaitForPreviewFrames(w, frames)) << "the preview stopped at frame " << PreviewStamp(w);
    EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
    EXPECT_TRUE(Idle(w));
}

std::unique_ptr<SoundCounter> DeviceStackTest::CountSound() const
{
    return std::make_unique<SoundCounter>(AsBaseFilter(SessionProbe(w.Session()).Microphone()).Pins().front()->Pad());
}

QStringList DeviceStackTest::SaidApartFromLosses() const
{
    QStringList lines = StatusWithoutSummary(w);
    lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("フレームが欠落しています")); });
    return lines;
}

void DeviceStackTest::CheckFile(const QString& path, int minimumFrames, double syncTolerance) const
{
    ExpectWmvFile(path, QSize(640, 480), minimumFrames);

    // Every frame in the file is a new one, in the camera's order, and the
    // ones it misses are the ones the program counted lost.
    const StampRun stamps = ReadStampRun(path);
    EXPECT_GT(stamps.frames, minimumFrames);
    EXPECT_EQ(stamps.unreadable, 0);
    EXPECT_EQ(stamps.repeated, 0);
    EXPECT_EQ(stamps.backwards, 0);
    const auto summary = LastRecordingSummary(w);
    ASSERT_TRUE(summary) << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(stamps.dropped, summary->lost);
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
