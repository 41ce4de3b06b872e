// SPDX-License-Identifier: GPL-3.0-or-later
// RepairAsfFile on real recordings: cut at many offsets, left unfinished as
// a killed program leaves them, finished with a timestamp jump, and finished
// and healthy. Every repaired file is read back by ffprobe/ffmpeg and by
// GStreamer's asfdemux.
#include "asffile/AsfBytes.h"
#include "asffile/AsfIndex.h"
#include "asffile/AsfObjects.h"
#include "asffile/AsfRepair.h"
#include "media/gst/GstPtr.h"
#include "tests/asffile/AsfRecordings.h"
#include "tests/support/MediaProbe.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>

namespace {

std::optional<asf::Header> HeaderOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return asf::ReadHeader(file, nullptr);
}

// The Simple Index objects after the packets the header declares.
std::vector<asf::SimpleIndexInfo> SimpleIndexes(const QString& path)
{
    std::vector<asf::SimpleIndexInfo> found;
    QFile file(path);
    const auto header = HeaderOf(path);
    if (!header || !file.open(QIODevice::ReadOnly))
        return found;
    const qint64 dataEnd = header->PacketsStart() + qint64(header->dataTotalPackets) * header->packetSize;
    const auto objects = asf::ReadTrailingObjects(file, dataEnd);
    for (const asf::TrailingObject& object : objects ? *objects : std::vector<asf::TrailingObject>{}) {
        if (const auto index = asf::ReadSimpleIndex(file, object))
            found.push_back(*index);
    }
    return found;
}

bool Cut(const QString& path, qint64 size)
{
    QFile file(path);
    return file.resize(size);
}

// Whether asfdemux answers the seeking query with "seekable" and then
// really seeks to `to` seconds.
bool GstreamerSeeks(const QString& path, double to)
{
    const QString description = QStringLiteral(
        "filesrc location=\"%1\" ! asfdemux name=d d.video_0 ! queue ! fakesink d.audio_0 ! queue ! fakesink")
                                    .arg(path);
    GError* raw = nullptr;
    gst::Element pipeline(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    gst::Error error(raw);
    if (error || !pipeline)
        return false;
    gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
    bool seeks = false;
    if (gst_element_get_state(pipeline.get(), nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
        gst::Query query(gst_query_new_seeking(GST_FORMAT_TIME), gst::Adopt);
        gboolean seekable = FALSE;
        if (gst_element_query(pipeline.get(), query.get()))
            gst_query_parse_seeking(query.get(), nullptr, &seekable, nullptr, nullptr);
        seeks = seekable &&
                gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                        gint64(to * GST_SECOND)) &&
                gst_element_get_state(pipeline.get(), nullptr, nullptr, 30 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return seeks;
}

std::string Describe(const ReadBack& r)
{
    auto text = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("none"); };
    return "ffprobe " + text(r.ffmpeg) + " s, GStreamer " + text(r.gstreamer) + " s, packets end " +
           std::to_string(r.packetsEnd) + " s";
}

// A repaired file as both readers must see it: durations within a second of
// its packets, a clean decode, an index, seekable.
void ExpectWhole(const QString& path, const AsfRepairResult& result)
{
    const ReadBack read = ReadBackDurations(path);
    EXPECT_TRUE(read.Whole(1.0)) << Describe(read);
    EXPECT_NEAR(result.seconds, read.packetsEnd, 1.0);
    EXPECT_EQ(FfmpegDecodeErrors(path), QString());
    EXPECT_GT(GstreamerDecodedFrames(path), 0);
    const auto indexes = SimpleIndexes(path);
    ASSERT_EQ(indexes.size(), 1u) << "one Simple Index for the one video stream";
    EXPECT_EQ(indexes[0].intervalHns, asf::kIndexIntervalHns);
    EXPECT_GE(indexes[0].entries * 1.0, std::floor(result.seconds));
    EXPECT_TRUE(GstreamerSeeks(path, result.seconds / 2));
}

struct CutCase {
    std::string name;
    qint64 offset;
    bool repairs;
};

TEST(AsfRepair, FileCutAnywhereIsRepairedOrLeftAlone)
{
    const QString finished = Recording(RecordingKind::Finished);
    ASSERT_FALSE(finished.isEmpty());
    const auto header = HeaderOf(finished);
    ASSERT_TRUE(header);
    const qint64 start = header->PacketsStart();
    const qint64 size = header->packetSize;
    const qint64 packets = qint64(header->dataTotalPackets);
    const qint64 dataEnd = start + packets * size;
    const double recorded = double(header->playDuration) / 1e7 - double(header->prerollMs) / 1e3;
    ASSERT_GT(packets, 20);

    std::vector<CutCase> cases = {
        {"inside the header object", 60, false},
        {"inside the file properties", header->filePropsOffset + 50, false},
        {"inside the data object's head", header->dataOffset + 30, false},
        {"where the packets start", start, false},
        {"inside the first packet", start + size / 2, false},
        {"after a few packets", start + 8 * size, true},
        {"at a packet boundary", start + packets / 3 * size, true},
        {"in the middle of a packet", start + packets / 2 * size + size / 3, true},
        {"one byte short of the last packet", dataEnd - 1, true},
        {"just before the index", dataEnd, true},
        {"inside the index", dataEnd + 30, true},
    };
    std::mt19937 random(20261216);
    std::uniform_int_distribution<qint64> inData(start + size, dataEnd);
    for (int i = 0; i < 4; ++i)
        cases.push_back({"random offset " + std::to_string(i), inData(random), true});

    QTemporaryDir dir;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name + " (offset " + std::to_string(c.offset) + ")");
        const QString path = dir.filePath(QStringLiteral("cut.wmv"));
        ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
        ASSERT_TRUE(Cut(path, c.offset));
        const QByteArray before = FileBytes(path);

        const AsfRepairResult result = RepairAsfFile(path);
        if (!c.repairs) {
            EXPECT_FALSE(result.ok);
            EXPECT_FALSE(result.changed);
            EXPECT_FALSE(result.error.isEmpty());
            EXPECT_EQ(FileBytes(path), before) << "a file that cannot be repaired is left as it was";
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_TRUE(result.changed);
        EXPECT_EQ(qint64(result.packets), std::min(packets, (c.offset - start) / size));
        ExpectWhole(path, result);
        std::cout << "[ measured ] cut at " << c.offset << " (" << c.name << "): kept " << result.seconds
                  << " s of " << recorded << " s, " << result.packets << " of " << packets << " packets\n";
    }
}

// Cut just where the index starts, the repair rebuilds what asfmux wrote at
// the end of the recording: the same packet count and file size, the
// duration within a frame, an index of as many entries.
TEST(AsfRepair, RebuildsWhatTheMuxerWrites)
{
    const QString finished = Recording(RecordingKind::Finished);
    ASSERT_FALSE(finished.isEmpty());
    const auto original = HeaderOf(finished);
    ASSERT_TRUE(original);
    const auto originalIndexes = SimpleIndexes(finished);
    ASSERT_EQ(originalIndexes.size(), 1u);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
    ASSERT_TRUE(Cut(path, original->PacketsStart() + qint64(original->dataTotalPackets) * original->packetSize));
    const AsfRepairResult result = RepairAsfFile(path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();

    const auto repaired = HeaderOf(path);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->dataTotalPackets, original->dataTotalPackets);
    EXPECT_EQ(repaired->dataPackets, original->dataPackets);
    EXPECT_EQ(repaired->dataSize, original->dataSize);
    EXPECT_EQ(repaired->fileSize, original->fileSize);
    EXPECT_EQ(QFileInfo(path).size(), QFileInfo(finished).size());
    EXPECT_EQ(repaired->prerollMs, original->prerollMs);
    EXPECT_EQ(repaired->flags, original->flags);
    EXPECT_NEAR(double(repaired->playDuration) / 1e7, double(original->playDuration) / 1e7, 0.1);
    EXPECT_NEAR(double(repaired->sendDuration) / 1e7, double(original->sendDuration) / 1e7, 0.1);
    const auto indexes = SimpleIndexes(path);
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].intervalHns, originalIndexes[0].intervalHns);
    EXPECT_NEAR(double(indexes[0].entries), double(originalIndexes[0].entries), 1.0);
    EXPECT_EQ(indexes[0].maxPacketCount, originalIndexes[0].maxPacketCount);
    std::cout << "[ measured ] muxer: " << double(original->playDuration) / 1e7 << " s play, "
              << originalIndexes[0].entries << " index entries; repair: " << double(repaired->playDuration) / 1e7
              << " s play, " << indexes[0].entries << " index entries\n";
}

// The file a killed recording leaves: the header's durations, size and
// packet count unset, no index. Neither reader has its duration, GStreamer
// cannot seek; after the repair both can.
TEST(AsfRepair, UnfinishedRecordingBecomesWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unfinished.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::Unfinished, path));
    const auto before = HeaderOf(path);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->playDuration, 0u);
    EXPECT_EQ(before->dataPackets, 0u);
    EXPECT_TRUE(SimpleIndexes(path).empty());
    const ReadBack unread = ReadBackDurations(path);
    EXPECT_FALSE(unread.Whole(1.0)) << Describe(unread);
    EXPECT_FALSE(GstreamerSeeks(path, 1.0));

    const AsfRepairResult result = RepairAsfFile(path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.changed);
    EXPECT_GT(result.seconds, 3.0);
    ExpectWhole(path, result);
    std::cout << "[ measured ] unfinished recording: " << result.seconds << " s in " << result.packets
              << " packets\n";
}

bool Overwrite(const QString& path, qint64 at, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(at) && file.write(bytes) == bytes.size();
}

// asfmux sums the buffers' durations: after a 5 s jump of the timestamps its
// header ends 5 s before the packets. The writer lengthens it as the file is
// finished; a header that still falls short (one written before that, or by
// another muxer) is lengthened by the repair, which keeps the index, as it
// already reaches the end.
TEST(AsfRepair, HeaderShorterThanItsPacketsIsLengthened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jump.wmv"));
    ASSERT_TRUE(CopyRecording(RecordingKind::TimestampJump, path));
    const ReadBack written = ReadBackDurations(path);
    ASSERT_TRUE(written.ffmpeg && written.gstreamer) << Describe(written);
    EXPECT_GT(*written.gstreamer, written.packetsEnd - 0.1) << "the writer's own header: " << Describe(written);

    // The header as asfmux alone would have left it: 5 s short.
    const auto original = HeaderOf(path);
    ASSERT_TRUE(original);
    const quint64 shortPlay = original->playDuration - 50000000;
    ASSERT_TRUE(Overwrite(path, original->filePropsOffset + asf::props::kPlayDuration, asf::Le(shortPlay, 8)));
    ASSERT_TRUE(Overwrite(path, original->filePropsOffset + asf::props::kSendDuration,
                          asf::Le(shortPlay - original->prerollMs * 10000, 8)));
    const ReadBack faulty = ReadBackDurations(path);
    ASSERT_TRUE(faulty.ffmpeg && faulty.gstreamer) << Describe(faulty);
    EXPECT_LT(*faulty.ffmpeg, faulty.packetsEnd - 4.0) << "the header should fall short: " << Describe(faulty);
    EXPECT_LT(*faulty.gstreamer, faulty.packetsEnd - 4.0) << Describe(faulty);

    const auto header = HeaderOf(path);
    ASSERT_TRUE(header);
    const qint64 dataEnd = header->PacketsStart() + qint64(header->dataTotalPackets) * header->packetSize;
    const QByteArray before = FileBytes(path);

    const AsfRepairResult result = RepairAsfFile(path);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(result.packets, header->dataTotalPackets);
    ExpectWhole(path, result);
    const QByteArray after = FileBytes(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.mid(int(dataEnd)) == before.mid(int(dataEnd))) << "the muxer's index is kept";
    EXPECT_TRUE(after.mid(int(header->PacketsStart())) == before.mid(int(header->PacketsStart())))
        << "only the header changes";
    std::cout << "[ measured ] timestamp jump: header said " << *faulty.ffmpeg << " s, packets end at "
              << faulty.packetsEnd << " s, repaired to " << result.seconds << " s\n";
}


// Finished files as they come, and with what may go wrong in one. A file
// whose counts agree is judged by its last packets and its index: a damaged
// packet in the middle goes unnoticed (a long file is not read through),
// while a header still marked as a broadcast or a broken index makes the
// repair rebuild them from the packets.
TEST(AsfRepair, FinishedFilesAreCheckedFromTheirEnd)
{
    const QString finished = Recording(RecordingKind::Finished);
    ASSERT_FALSE(finished.isEmpty());
    const auto header = HeaderOf(finished);
    ASSERT_TRUE(header);
    const qint64 dataEnd = header->PacketsStart() + qint64(header->dataTotalPackets) * header->packetSize;
    // Far from the end: the repair reads the last few dozen packets only.
    const qint64 earlyPacket = header->PacketsStart() + header->packetSize;
    ASSERT_GT(header->dataTotalPackets, 50u);

    struct Case {
        const char* name;
        qint64 at;          // where the bytes are overwritten; -1: not at all
        QByteArray bytes;
        bool ok;
        bool changed;
    };
    const QByteArray zeros(int(header->packetSize), '\0');
    const qint64 flags = header->filePropsOffset + asf::props::kFlags;
    const Case cases[] = {
        {"healthy", -1, {}, true, false},
        {"an early packet zeroed", earlyPacket, zeros, true, false},
        {"still marked as a broadcast", flags, asf::Le(1, 4), true, true},
        {"index entry count wrong", dataEnd + 52, asf::Le(3, 4), true, true},
        // Rebuilt from the packets, which the header counts: one damaged is
        // no reason to cut the file there.
        {"a broken index and a packet zeroed", dataEnd + 52, asf::Le(3, 4), false, false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("finished.wmv"));
        ASSERT_TRUE(CopyRecording(RecordingKind::Finished, path));
        if (c.at >= 0) {
            ASSERT_TRUE(Overwrite(path, c.at, c.bytes));
        }
        if (!c.ok) {
            ASSERT_TRUE(Overwrite(path, earlyPacket, zeros));
        }
        const QByteArray before = FileBytes(path);

        const AsfRepairResult result = RepairAsfFile(path);
        if (!c.ok) {
            EXPECT_FALSE(result.ok);
            EXPECT_FALSE(result.changed);
            EXPECT_EQ(result.error.toStdString(), "data packet 2 of " + std::to_string(header->dataTotalPackets) +
                                                      " is damaged");
            EXPECT_TRUE(FileBytes(path) == before);
            continue;
        }
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.changed, c.changed);
        EXPECT_EQ(result.packets, header->dataTotalPackets);
        EXPECT_NEAR(result.seconds, double(header->playDuration) / 1e7 - double(header->prerollMs) / 1e3, 0.1);
        if (!c.changed) {
            EXPECT_TRUE(FileBytes(path) == before) << "an unchanged file keeps every byte";
            continue;
        }
        const auto repaired = HeaderOf(path);
        ASSERT_TRUE(repaired);
        EXPECT_EQ(repaired->flags, asf::props::kSeekableFlag);
        EXPECT_EQ(repaired->fileSize, header->fileSize);
        ExpectWhole(path, result);
    }
}

TEST(AsfRepair, NonAsfFilesAreRefusedUntouched)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"text", QByteArray("not a recording\n")},
        {"empty", QByteArray()},
        {"header guid only", asf::kHeaderGuid + QByteArray(200, '\xff')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("other.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        const AsfRepairResult result = RepairAsfFile(path);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.changed);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_EQ(FileBytes(path), c.bytes);
    }
    const AsfRepairResult missing = RepairAsfFile(dir.filePath(QStringLiteral("missing.wmv")));
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.isEmpty());
}

}  // namespace
