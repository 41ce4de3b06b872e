// SPDX-License-Identifier: GPL-3.0-or-later
// What a scan keeps of the key frames: only those an index can name, so that
// the index it makes is the one all of them would make, in memory bounded by
// the packets; past the budget, a coarser interval.
#include "asffile/AsfIndex.h"
#include "asffile/AsfPackets.h"
#include "asffile/AsfScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace {

asf::Header OneVideoStream()
{
    asf::Header header;
    header.packetSize = 4800;
    header.fileId = QByteArray(16, '\x07');
    asf::StreamInfo video;
    video.number = 1;
    video.video = true;
    header.streams.push_back(video);
    return header;
}

// A packet holding the start of one media object of stream 1.
asf::Packet Object(quint32 ms, bool key, quint32 number)
{
    asf::Payload payload;
    payload.stream = 1;
    payload.keyFrame = key;
    payload.mediaObject = number;
    payload.timed = true;
    payload.presentationMs = ms;
    payload.objectSize = payload.length = 100;
    asf::Packet packet;
    packet.sendTimeMs = ms;
    packet.payloads.push_back(payload);
    return packet;
}

struct Timeline {
    std::vector<quint32> times;  // presentation times, in file order
    std::vector<bool> keys;
};

// The index of every key frame of `t` at `interval`, as the repair made it
// before any was left out.
QByteArray IndexOfAll(const Timeline& t, quint64 interval)
{
    std::vector<asf::KeyFrame> keys;
    quint32 last = 0;
    for (size_t i = 0; i < t.times.size(); ++i) {
        last = std::max(last, t.times[i]);
        if (t.keys[i])
            keys.push_back(asf::KeyFrame{i, 1, t.times[i]});
    }
    return asf::BuildSimpleIndex(QByteArray(16, '\x07'), keys, last, interval);
}

TEST(AsfScan, KeptKeyFramesMakeTheIndexThatAllOfThemMake)
{
    std::mt19937 random(23);
    struct Case {
        const char* name;
        quint32 spanMs;   // times fall in [0, spanMs)
        bool sorted;
        int frames;
        int keyEvery;  // on average one key frame in this many frames
    };
    const Case cases[] = {
        {"a recording: 30 frames a second, in order", 60000, true, 1800, 30},
        {"every frame a key frame, in order", 20000, true, 600, 1},
        {"times out of order", 20000, false, 600, 3},
        {"far apart and out of order", 0x7fffffff, false, 3000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Timeline t;
        std::uniform_int_distribution<quint32> time(0, c.spanMs - 1);
        for (int i = 0; i < c.frames; ++i) {
            t.times.push_back(c.sorted ? quint32(quint64(i) * c.spanMs / quint64(c.frames)) : time(random));
            t.keys.push_back(i == 0 || random() % quint32(c.keyEvery) == 0);
        }
        const asf::Header header = OneVideoStream();
        asf::TimelineBuilder builder(header);
        for (size_t i = 0; i < t.times.size(); ++i)
            builder.Add(i, Object(t.times[i], t.keys[i], quint32(i)));
        const asf::PacketScan& scan = builder.Scan();
        const quint64 interval = asf::IndexIntervalFor(scan);
        EXPECT_EQ(asf::BuildSimpleIndexes(header, scan), IndexOfAll(t, interval));
        const auto& kept = scan.keyFrames.at(1);
        EXPECT_LE(kept.size(), asf::IndexBudget(scan.packets));
        std::cout << "[ measured ] " << c.name << ": " << kept.size() << " of "
                  << std::count(t.keys.begin(), t.keys.end(), true) << " key frames kept, interval "
                  << interval / 10000 << " ms\n";
        if (c.sorted) {
            EXPECT_EQ(interval, asf::kIndexIntervalHns) << "a recording's index is asfmux's";
        }
    }
}

// Key frames a second apart over 49 days, in few packets: more entries than
// the packets can need, so the interval doubles until they fit.
TEST(AsfScan, AnIndexPastItsBudgetGetsACoarserInterval)
{
    const asf::Header header = OneVideoStream();
    asf::TimelineBuilder builder(header);
    Timeline t;
    for (quint32 i = 0; i < 1000; ++i) {
        t.times.push_back(i * 4294967u);
        t.keys.push_back(true);
    }
    for (size_t i = 0; i < t.times.size(); ++i)
        builder.Add(i, Object(t.times[i], true, quint32(i)));
    const asf::PacketScan& scan = builder.Scan();
    const quint64 interval = asf::IndexIntervalFor(scan);
    EXPECT_GT(interval, asf::kIndexIntervalHns);
    const QByteArray index = asf::BuildSimpleIndexes(header, scan);
    EXPECT_LE(quint64(index.size() - asf::kSimpleIndexHeaderSize) / asf::kSimpleIndexEntrySize,
              asf::IndexBudget(1000));
    EXPECT_EQ(index, IndexOfAll(t, interval));
}

}  // namespace
