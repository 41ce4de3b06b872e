// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/capture/OverlayChecks.h"
#include "capture/SessionProbe.h"
#include "media/render/VideoWindow.h"
#include "media/writer/AsfWriter.h"
#include "media/writer/AsfWriterBranch.h"
#include "media/writer/SoundLevelMeter.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/SoundLevels.h"
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>
#include <iostream>

// Helpers that check the recording overlay and the silence messages of a running main window.
// WatchMeter polls the preview and lets MeterWatch::Look gather the loudest values, which
// ExpectMeterAgreesWithFile then compares with the finished file. ExpectSilenceSaidOnceAndItsEnd
// follows the writer's sound meter and the status log side by side. The waits run the Qt event
// loop, so the window goes on working meanwhile.
RecordingOverlay* Overlay(const TF_Main& w)
{
    return w.Session().Preview()->Overlay();
}

// Searches depth first: the element itself is tested before its children, so a bin that has the
// property wins over anything inside it.
GstElement* ElementWithProperty(GstElement* element, const char* property)
{
    if (!element)
        return nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), property))
        return element;
    if (GST_IS_BIN(element))
        for (GList* child = GST_BIN_CHILDREN(element); child; child = child->next)
            if (GstElement* found = ElementWithProperty(GST_ELEMENT(child->data), property))
                return found;
    return nullptr;
}

void MeterWatch::Look(const TF_Main& w)
{
    const RecordingOverlay* overlay = Overlay(w);
    if (!overlay)
        return;
    // The channel count is that of the latest look, while the two levels keep their maximum over
    // all looks and channels.
    channels = int(overlay->Meter().Channels().size());
    for (const LevelMeterModel::Channel& channel : overlay->Meter().Channels()) {
        holdDb = std::max(holdDb, channel.holdDb);
        rmsDb = std::max(rmsDb, channel.rmsDb);
    }
}

bool WatchMeter(const TF_Main& w, MeterWatch& meter, const std::function<void()>& also)
{
    // Frames are counted by the stamps in the picture, from the first readable one: if that is 12,
    // the watch ends at 192. Frames the preview skips still count, and an unreadable stamp (-1)
    // neither starts nor ends it.
    int first = -1;
    return QTest::qWaitFor(
        [&] {
            meter.Look(w);
            if (also)
                also();
            const int stamp = PreviewStamp(w);
            if (first < 0)
                first = stamp;
            return first >= 0 && stamp >= first + 180;
        },
        60000);
}

void ExpectMeterAgreesWithFile(const MeterWatch& meter, const QString& path)
{
    const std::optional<BeepLevels> file = ReadBeepLevels(path);
    ASSERT_TRUE(file) << "no sound in " << path.toStdString();
    std::cout << "[ measured ] the beep: meter " << meter.holdDb << " dBFS peak, " << meter.rmsDb
              << " dBFS RMS; file " << file->peakDb << " / " << file->rmsDb << " (" << file->beeps << " beeps)\n";
    EXPECT_GE(file->beeps, 4);
    EXPECT_EQ(meter.channels, file->channels);
    EXPECT_NEAR(meter.holdDb, file->peakDb, 1.0);
    EXPECT_NEAR(meter.rmsDb, file->rmsDb, 1.0);
}

void ExpectSilenceSaidOnceAndItsEnd(const TF_Main& w, const QString& device, const std::function<void()>& unmute)
{
    const QString silent =
        QStringLiteral("オーディオデバイスから音が入っていません: %1 (ミュートや選んだデバイスを確かめてください)").arg(device);
    const QString back = QStringLiteral("オーディオデバイスから音が入るようになりました: %1").arg(device);
    // Looks the writer up again at each call instead of keeping a pointer, and falls back to a
    // default Quiet when there is no branch or meter.
    auto quiet = [&] {
        const AsfWriterBranch* writer = SessionProbe(w.Session()).Writer().Branch();
        return writer && writer->SoundLevels() ? writer->SoundLevels()->QuietNow() : SoundLevelMeter::Quiet{};
    };
    // Read just before the log in each look, so it ends up as the length of the silence when the
    // line was first seen.
    double quietWhenSaid = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            quietWhenSaid = quiet().seconds;
            return w.StatusLines().contains(silent);
        },
        30000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    // Said once the silence has lasted 5 s (the session looks four times a
    // second), not before.
    EXPECT_GE(quietWhenSaid, 5.0);
    // 5 s plus a quarter second between looks gives about 5.25 s; the rest is room for delays.
    EXPECT_LT(quietWhenSaid, 7.0);
    // Still silent, and not said again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quiet().seconds >= 10.0; }, 30000)) << quiet().seconds;
    EXPECT_EQ(w.StatusLines().count(silent), 1);
    EXPECT_FALSE(w.StatusLines().contains(back));
    unmute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.StatusLines().contains(back); }, 30000))
        << w.StatusLines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w.StatusLines().count(silent), 1);
    EXPECT_EQ(w.StatusLines().count(back), 1);
    // The lines come in their order, between the start and the stop.
    const QStringList lines = w.StatusLines();
    EXPECT_LT(lines.indexOf(silent), lines.indexOf(back));
}
