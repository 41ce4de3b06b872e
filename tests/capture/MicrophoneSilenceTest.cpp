// SPDX-License-Identifier: GPL-3.0-or-later
// A silent microphone is said once per silence, after 5 s of it, and its
// sound coming back once.
#include "capture/MicrophoneSilence.h"
#include <gtest/gtest.h>

namespace {
// Feeds hand-made sound readings to MicrophoneSilence and compares the status lines that each
// Check returns. Begin opens a recording with the device name used in the lines, and Check then
// carries its state from one look to the next, so the looks of a case must run in order.
const QString kSilent =
    QStringLiteral("オーディオデバイスから音が入っていません: Mic (ミュートや選んだデバイスを確かめてください)");
const QString kBack = QStringLiteral("オーディオデバイスから音が入るようになりました: Mic");
}  // namespace

TEST(MicrophoneSilence, SaysEachSilenceOnceAndTheSoundComingBack)
{
    // loudBlocks is a running total, so growth alone means sound came through. In the last case it
    // goes from 3 to 4, and the return is announced although 0.5 s are already quiet again.
    struct Look {
        double quietSeconds;
        std::uint64_t loudBlocks;
        QStringList lines;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"sound all along", {{0, 10, {}}, {0.9, 30, {}}, {0.1, 55, {}}}},
        {"almost 5 s", {{4.9, 0, {}}, {0, 1, {}}}},
        {"silent from the start", {{2, 0, {}}, {5.0, 0, {kSilent}}, {9, 0, {}}, {60, 0, {}}}},
        {"muted, then back", {{0, 25, {}}, {5.2, 25, {kSilent}}, {7, 25, {}}, {0.1, 26, {kBack}}, {0.3, 27, {}}}},
        {"two silences", {{5, 3, {kSilent}}, {0, 4, {kBack}}, {5.5, 4, {kSilent}}, {0.04, 9, {kBack}}}},
        {"back and silent again between two looks", {{6, 3, {kSilent}}, {0.5, 4, {kBack}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh watch for each case, so a silence already said cannot leak into the next.
        MicrophoneSilence watch;
        watch.Begin(QStringLiteral("Mic"));
        for (const Look& look : c.looks)
            EXPECT_EQ(watch.Check({look.quietSeconds, look.loudBlocks, 0}), look.lines) << look.quietSeconds;
    }
}

// A new recording forgets the silence said in the last one.
TEST(MicrophoneSilence, BeginsAnewWithEachRecording)
{
    MicrophoneSilence watch;
    watch.Begin(QStringLiteral("Mic"));
    EXPECT_EQ(watch.Check({6, 0, 0}), QStringList{kSilent});
    watch.Begin(QStringLiteral("Mic"));
    EXPECT_EQ(watch.Check({6, 0, 0}), QStringList{kSilent});
}
