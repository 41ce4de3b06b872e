// SPDX-License-Identifier: GPL-3.0-or-later
// What a real recording's file says about itself, read back field by field
// with an ASF reader of the tests' own, ffmpeg, GStreamer, mediainfo, VLC
// and mutagen: the header describes the streams as players expect
// (bitrates, buffer windows, bit depth, image size, largest objects, codec
// names, audio spread, language), the packets carry error correction data,
// are sent in time and give their duration, key frames come as the profile
// spaces them, the beep stays with the white square for both decoders, the
// readers agree on what they show, and a copy tagged in place still plays.
//
// One recording (the program's own flow, about 12 s from the synthetic
// devices at quality 6, 640x480) serves every case of the suite.
#include "capture/SessionProbe.h"
#include "media/graph/FilterGraph.h"
#include "tests/capture/RecordingFlow.h"
#include "tests/support/AsfReader.h"
#include "tests/support/Devices.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ReaderViews.h"
#include "tests/support/RecordingCheck.h"
#include "tests/support/VlcProbe.h"
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

using namespace asfread;

namespace {

constexpr int kSlider = 6;
constexpr uint32_t kVideoBitrate = 267264;  // the profile's at slider 6, 640x480
constexpr uint64_t kFrameTime = 333333;     // 30 fps in 100 ns
constexpr uint32_t kKeyFrameSpacingMs = 8000;
constexpr int kRecordedFrames = 360;  // about 12 s at 30 fps
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int kAudioBits = 16;  // what WMA decodes to
// The camera's square leads its frame time by about 13 ms; the file keeps
// that phase and no more.
constexpr double kEarliestBeep = -0.035;
constexpr double kLatestBeep = 0.005;
constexpr double kMaxDrift = 0.005;

QByteArray RunTool(const QString& program, const QStringList& arguments, QByteArray* errors = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(120000);
    if (errors)
        *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

std::string Times(const std::vector<double>& values)
{
    std::string out;
    for (double v : values)
        out += std::to_string(v).substr(0, 7) + " ";
    return out;
}

// ffprobe's first video stream: its frame rates (as fractions) and bit rate.
struct ProbedVideo {
    double rFrameRate = 0;
    double avgFrameRate = 0;
    long long bitRate = 0;
};

double Fraction(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

ProbedVideo ProbeVideo(const QString& path)
{
    const QByteArray out = RunTool(QStringLiteral("ffprobe"),
                               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                QStringLiteral("stream=r_frame_rate,avg_frame_rate,bit_rate"), QStringLiteral("-of"),
                                QStringLiteral("json"), path});
    ProbedVideo video;
    const QJsonArray streams = QJsonDocument::fromJson(out).object().value(QLatin1String("streams")).toArray();
    if (streams.isEmpty())
        return video;
    const QJsonObject s = streams.first().toObject();
    video.rFrameRate = Fraction(s.value(QLatin1String("r_frame_rate")).toString());
    video.avgFrameRate = Fraction(s.value(QLatin1String("avg_frame_rate")).toString());
    video.bitRate = s.value(QLatin1String("bit_rate")).toString().toLongLong();
    return video;
}

class FileFidelity : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath(QStringLiteral("fidelity.wmv"));
        {
            ModalWatcher watcher;  // declared first: it also answers the windows' teardown
            ProgramWindows windows;
            TF_Main& w = *windows.main;
            w.TB_Comp->setValue(kSlider);
            AnswerStart(watcher, {kTestCamera, 0, kTestMicrophone, 0, path});
            startedMs = QDateTime::currentMSecsSinceEpoch();
            w.B_Start->click();
            recording = SessionProbe(w.Session()).GraphRunning();
            if (recording)
                recording = WaitForPreviewFrames(w, kRecordedFrames);
            EXPECT_TRUE(ClickStopAndWait(w)) << "the stop never completed";
        }
        file = std::make_unique<AsfFile>(ReadAsf(path));
    }
    static void TearDownTestSuite()
    {
        file.reset();
        dir.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(recording) << "the recording did not run for " << kRecordedFrames << " frames";
        ASSERT_TRUE(file->fileProperties) << file->error;
    }

    static const StreamProperties* Video() { return file->FirstStream(ids::kVideoMedia); }
    static const StreamProperties* Audio() { return file->FirstStream(ids::kAudioMedia); }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline QString path;
    static inline qint64 startedMs = 0;  // real UTC time, ms since 1970
    static inline bool recording = false;
    static inline std::unique_ptr<AsfFile> file;
};

}  // namespace

TEST_F(FileFidelity, TheFileParsesWholeAndItsPropertiesDescribeIt)
{
    EXPECT_EQ(file->error, "");
    const FileProperties& p = *file->fileProperties;
    const int64_t created = p.CreationMsSinceEpoch();
    auto utc = [](int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    };
    std::printf("header objects:");
    for (const ObjectEntry& e : file->headerObjects)
        std::printf(" %s(%llu)", e.id.Text().c_str(), (unsigned long long)e.size);
    std::printf("\nfile properties: created %s (start %s), play %.3f s, send %.3f s, preroll %llu ms, flags %u, "
                "%llu packets of %u..%u bytes, max bitrate %u, file size %llu (%llu on disk)\n",
                utc(created).c_str(), utc(startedMs).c_str(), p.playDuration / 1e7, p.sendDuration / 1e7,
                (unsigned long long)p.preroll, p.flags, (unsigned long long)p.dataPacketsCount, p.minDataPacketSize,
                p.maxDataPacketSize, p.maxBitrate, (unsigned long long)p.fileSize, (unsigned long long)file->bytes);

    EXPECT_LT(std::llabs(created - startedMs), 60000) << "created " << utc(created) << ", started " << utc(startedMs);
    EXPECT_TRUE(p.Seekable());
    EXPECT_FALSE(p.Broadcast());
    EXPECT_EQ(p.fileSize, file->bytes);
    EXPECT_EQ(p.dataPacketsCount, file->packets.size());
    EXPECT_EQ(file->dataObjectPackets, file->packets.size());
    EXPECT_EQ(p.minDataPacketSize, p.maxDataPacketSize);

    // The most the streams may send together covers what they declare.
    ASSERT_TRUE(Video() && Audio());
    const auto video = file->Bitrate(Video()->number);
    const auto audio = file->Bitrate(Audio()->number);
    ASSERT_TRUE(video && audio) << "no stream bitrate properties for both streams";
    EXPECT_GE(p.maxBitrate, uint64_t(*video) + *audio);
    EXPECT_GT(p.maxBitrate, *audio);
}

TEST_F(FileFidelity, TheStreamsAreDescribedForPlayers)
{
    ASSERT_TRUE(Video() && Audio());
    EXPECT_EQ(file->streams.size(), 2u);
    std::printf("audio: tag 0x%04x, %u ch, %u Hz, %u bytes/s, block %u; error correction %s (%zu bytes)\n",
                Audio()->formatTag, Audio()->channels, Audio()->sampleRate, Audio()->avgBytesPerSec,
                Audio()->blockAlign, Audio()->errorCorrectionType.Text().c_str(), Audio()->errorCorrectionData.size());
    std::printf("audio: %u bits per sample\n", Audio()->bitsPerSample);
    std::printf("video: %s %ux%u, %u bits, image %u bytes; error correction %s\n", Video()->fourcc.c_str(),
                Video()->width, Video()->height, Video()->bitCount, Video()->imageSize,
                Video()->errorCorrectionType.Text().c_str());
    EXPECT_EQ(Audio()->bitsPerSample, kAudioBits);
    EXPECT_EQ(Video()->width, kWidth);
    EXPECT_EQ(Video()->height, kHeight);
    EXPECT_GT(Video()->bitCount, 0);
    EXPECT_EQ(Video()->imageSize, kWidth * kHeight * Video()->bitCount / 8) << "the image size counts bytes";
    std::string languages;
    for (const std::string& tag : file->languages.value_or(std::vector<std::string>{}))
        languages += tag + " ";
    std::printf("language list: %s\n", file->languages ? languages.c_str() : "none");
    ASSERT_TRUE(file->languages) << "the streams' language index points into no Language List";
    EXPECT_EQ(*file->languages, std::vector<std::string>{"ja-JP"});

    const struct {
        const StreamProperties* stream;
        const char* name;
        std::optional<uint64_t> frameTime;  // none: not checked
    } cases[] = {{Video(), "video", kFrameTime}, {Audio(), "audio", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stream->timeOffset, 0u);
        // Stream bitrate properties: the stream's average bitrate.
        const auto bitrate = file->Bitrate(c.stream->number);
        EXPECT_TRUE(bitrate) << "no stream bitrate record";
        EXPECT_GT(bitrate.value_or(0), 0u);
        // Extended stream properties: the same bitrate, a buffer window, the frame time.
        const ExtendedStreamProperties* x = file->Extended(c.stream->number);
        if (!x) {
            ADD_FAILURE() << "no extended stream properties";
            continue;
        }
        std::printf("%s: stream %d, bitrate record %u, data bitrate %u, buffer %u ms, initial fullness %u, max object "
                    "%u, flags 0x%x, language %u, time per frame %llu\n",
                    c.name, c.stream->number, bitrate.value_or(0), x->dataBitrate, x->bufferSize,
                    x->initialBufferFullness, x->maxObjectSize, x->flags, x->languageIndex,
                    (unsigned long long)x->averageTimePerFrame);
        EXPECT_EQ(x->dataBitrate, bitrate.value_or(0));
        EXPECT_GT(x->bufferSize, 0u);
        // The whole buffer window is filled before play starts (the send
        // times keep to the preroll, which is the window).
        EXPECT_EQ(x->initialBufferFullness, x->bufferSize);
        EXPECT_EQ(x->alternateInitialBufferFullness, x->alternateBufferSize);
        EXPECT_TRUE(x->flags & 0x2) << "not marked seekable";
        EXPECT_LT(x->languageIndex, file->languages.value_or(std::vector<std::string>{}).size());
        uint64_t largest = 0;
        for (const MediaObject& object : MediaObjects(*file, c.stream->number))
            largest = std::max(largest, object.bytes);
        EXPECT_EQ(x->maxObjectSize, largest) << "the largest media object";
        if (c.frameTime) {
            EXPECT_EQ(x->averageTimePerFrame, *c.frameTime);
        }
    }
    if (file->bitrates) {
        EXPECT_EQ(file->bitrates->size(), file->streams.size()) << "one bitrate record per stream";
    } else {
        ADD_FAILURE() << "no stream bitrate properties object";
    }
    EXPECT_EQ(file->Bitrate(Video()->number).value_or(0), kVideoBitrate) << "the profile's video bitrate";

    // Error correction: audio spread over one virtual packet of one block;
    // none for the video.
    EXPECT_EQ(Video()->errorCorrectionType.Text(), ids::kNoErrorCorrection.Text());
    EXPECT_EQ(Audio()->errorCorrectionType.Text(), ids::kAudioSpread.Text());
    EXPECT_EQ(Audio()->formatTag, 0x0161);
    if (const auto spread = Audio()->Spread()) {
        EXPECT_EQ(spread->span, 1);
        EXPECT_EQ(spread->virtualPacketLength, Audio()->blockAlign);
        EXPECT_EQ(spread->virtualChunkLength, Audio()->blockAlign);
    }

    // The codec list names both codecs.
    ASSERT_TRUE(file->codecs) << "no codec list";
    const struct {
        uint16_t type;
        const char* name;
        std::vector<uint8_t> information;
    } codecs[] = {{1, "Windows Media Video", {'W', 'M', 'V', '2'}}, {2, "Windows Media Audio", {0x61, 0x01}}};
    for (const auto& c : codecs) {
        SCOPED_TRACE(c.name);
        const auto entry = std::find_if(file->codecs->begin(), file->codecs->end(),
                                        [&](const CodecEntry& e) { return e.type == c.type; });
        ASSERT_NE(entry, file->codecs->end());
        std::printf("codec %u: \"%s\" / \"%s\"\n", entry->type, entry->name.c_str(), entry->description.c_str());
        EXPECT_NE(entry->name.find(c.name), std::string::npos) << entry->name;
        EXPECT_EQ(entry->information, c.information);
    }
}

// A packet's duration is the time its objects span, from the earliest to
// the latest presented (ffmpeg's writer has it so too).
TEST_F(FileFidelity, PacketsCarryErrorCorrectionAreSentInTimeAndGiveTheirDuration)
{
    ASSERT_FALSE(file->packets.empty());
    const uint64_t preroll = file->fileProperties->preroll;
    int withoutCorrection = 0, lateSends = 0, backwardSends = 0, wrongDurations = 0, spanning = 0;
    uint32_t earliest = UINT32_MAX;
    uint32_t lastSend = 0;
    std::map<uint16_t, int> durations;  // duration -> packets
    for (const Packet& packet : file->packets) {
        withoutCorrection += !(packet.errorCorrectionPresent && packet.errorCorrectionLength == 2);
        backwardSends += packet.sendTime < lastSend;
        lastSend = packet.sendTime;
        uint32_t first = UINT32_MAX, last = 0;
        for (const Payload& payload : packet.payloads) {
            first = std::min(first, payload.presentationTime);
            last = std::max(last, payload.presentationTime);
        }
        ++durations[packet.duration];
        spanning += last > first;
        if (packet.payloads.empty() || packet.duration != last - first) {
            if (wrongDurations++ == 0)
                ADD_FAILURE() << "packet at " << packet.offset << " lasts " << packet.duration << " ms, its objects "
                              << first << " to " << last << " ms";
        }
        for (const Payload& payload : packet.payloads) {
            earliest = std::min(earliest, payload.presentationTime);
            if (int64_t(packet.sendTime) > int64_t(payload.presentationTime) - int64_t(preroll)) {
                if (lateSends++ == 0)
                    ADD_FAILURE() << "packet at " << packet.offset << " sent at " << packet.sendTime
                                  << " ms carries stream " << payload.streamNumber << " presented at "
                                  << payload.presentationTime << " ms (preroll " << preroll << ")";
            }
        }
    }
    std::printf("packet durations (ms: packets):");
    for (const auto& [duration, packets] : durations)
        std::printf(" %u: %d", duration, packets);
    std::printf("\n");
    EXPECT_EQ(withoutCorrection, 0) << "of " << file->packets.size() << " packets";
    EXPECT_EQ(wrongDurations, 0);
    // Most packets hold sound and several frames.
    EXPECT_GT(spanning, int(file->packets.size()) / 2) << "of " << file->packets.size() << " packets";
    EXPECT_EQ(lateSends, 0);
    EXPECT_EQ(backwardSends, 0);
    EXPECT_EQ(file->packets.front().sendTime, 0u);
    EXPECT_EQ(earliest, preroll) << "the streams start at the preroll";
}

TEST_F(FileFidelity, KeyFramesComeAsTheProfileSpacesThem)
{
    ASSERT_TRUE(Video());
    const std::vector<MediaObject> frames = MediaObjects(*file, Video()->number);
    ASSERT_FALSE(frames.empty());
    std::vector<double> keys;
    for (const MediaObject& frame : frames)
        if (frame.keyFrame)
            keys.push_back(frame.presentationTime);
    ASSERT_FALSE(keys.empty());
    std::sort(keys.begin(), keys.end());
    std::printf("video key frames at (ms): %s of %zu frames\n", Times(keys).c_str(), frames.size());
    EXPECT_TRUE(frames.front().keyFrame) << "the first video frame is not a key frame";
    // About 12 s of video: a key frame again within the first 8 s.
    EXPECT_GE(keys.size(), 2u) << "key frames at (ms) " << Times(keys);
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(keys[i] - keys[i - 1], kKeyFrameSpacingMs) << "key frames at (ms) " << Times(keys);
}

TEST_F(FileFidelity, TheBeepStaysWithTheSquareForBothDecoders)
{
    QString gstError;
    const struct {
        const char* reader;
        SyncMarks marks;
    } readers[] = {{"ffmpeg", ReadSyncMarks(path)}, {"GStreamer", ReadSyncMarksGstreamer(path, &gstError)}};
    EXPECT_EQ(gstError.toStdString(), "");
    const StampRun stamps = ReadStampRun(path);
    std::printf("video: %d frames, %d without a stamp, %d dropped, %d repeated\n", stamps.frames, stamps.unreadable,
                stamps.dropped, stamps.repeated);
    // A square in the file's last tenth of a second may have its beep cut
    // off by the stop, or left in the sound's last frame, which GStreamer's
    // WMA decoder does not return: those are left out for both readers.
    const FileProperties& p = *file->fileProperties;
    const double end = double(p.playDuration) / 1e7 - double(p.preroll) / 1e3;
    std::vector<std::vector<double>> offsetsOf;
    for (const auto& read : readers) {
        SCOPED_TRACE(read.reader);
        struct {
            const char* reader;
            SyncMarks marks;
        } r {read.reader, read.marks};
        r.marks.squares.erase(std::remove_if(r.marks.squares.begin(), r.marks.squares.end(),
                                             [&](double t) { return t > end - 0.1; }),
                              r.marks.squares.end());
        const std::vector<double> offsets = BeepsAgainstSquares(r.marks);
        offsetsOf.push_back(offsets);
        std::printf("%s: squares %s\n  beeps %s\n  beep - square %s\n", r.reader, Times(r.marks.squares).c_str(),
                    Times(r.marks.beeps).c_str(), Times(offsets).c_str());
        EXPECT_GE(r.marks.squares.size(), 9u);
        ASSERT_EQ(offsets.size(), r.marks.squares.size()) << "white squares without a beep";
        for (double offset : offsets) {
            EXPECT_GE(offset, kEarliestBeep);
            EXPECT_LE(offset, kLatestBeep);
        }
        EXPECT_LE(std::abs(offsets.back() - offsets.front()), kMaxDrift) << "drift over the recording";
    }
    // Both decoders see the same file time line.
    ASSERT_EQ(offsetsOf[0].size(), offsetsOf[1].size());
    for (size_t i = 0; i < offsetsOf[0].size(); ++i)
        EXPECT_NEAR(offsetsOf[0][i], offsetsOf[1][i], 0.003) << "pair " << i;
}

// Four readers show the same bit depth, frame size, frame rate and
// duration, the duration within a frame of the header's play duration less
// its preroll. asfdemux gives the frame rate as 10^7 / average time per
// frame, so 30 fps reads as 10000000/333333.
TEST_F(FileFidelity, ReadersAgreeOnBitDepthFrameSizeRateAndDuration)
{
    const FileProperties& p = *file->fileProperties;
    const double duration = double(p.playDuration) / 1e7 - double(p.preroll) / 1e3;
    const double frame = double(kFrameTime) / 1e7;
    const struct {
        const char* reader;
        ReaderView view;
    } readers[] = {{"ffmpeg", ViewWithFfmpeg(path)},
                   {"GStreamer", ViewWithGstreamer(path)},
                   {"mediainfo", ViewWithMediaInfo(path)},
                   {"VLC", ViewWithVlc(path)}};
    std::printf("header: %.3f s\n", duration);
    for (const auto& r : readers) {
        SCOPED_TRACE(r.reader);
        const ReaderView& v = r.view;
        std::printf("%s: %d bits, %dx%d, %.3f fps, %.3f s %s\n", r.reader, v.bitDepth, v.width, v.height, v.frameRate,
                    v.duration.value_or(-1), qPrintable(v.said));
        EXPECT_EQ(v.bitDepth, kAudioBits);
        EXPECT_EQ(v.width, int(kWidth));
        EXPECT_EQ(v.height, int(kHeight));
        EXPECT_NEAR(v.frameRate, 30.0, 0.01);
        ASSERT_TRUE(v.duration) << v.said.toStdString();
        EXPECT_NEAR(*v.duration, duration, frame);
    }
    const ProbedVideo probed = ProbeVideo(path);
    EXPECT_NEAR(probed.rFrameRate, 30.0, 0.01);
    EXPECT_NEAR(probed.avgFrameRate, 30.0, 0.01);
    EXPECT_GT(probed.bitRate, 0);
    std::printf("ffprobe: r_frame_rate %.3f, avg_frame_rate %.3f, bit_rate %lld\n", probed.rFrameRate,
                probed.avgFrameRate, probed.bitRate);
}

// VLC, given a stream without the error correction it expects, warns once
// per packet; it plays this file through its ASF reader to the end and says
// nothing of the kind. VLC refuses to run as root: as root the test runs it
// as nobody, on a copy of the file that nobody can read.
TEST_F(FileFidelity, VlcPlaysItWithoutErrorCorrectionWarnings)
{
    if (!HaveVlc())
        GTEST_SKIP() << "cvlc is not installed (scripts/install-deps.sh --tests installs it)";
    const QString said = PlayWithVlc(path, {QStringLiteral("--play-and-exit"), QStringLiteral("--vout=dummy"),
                                            QStringLiteral("--aout=dummy"), QStringLiteral("-vv")});
    EXPECT_TRUE(said.contains(QLatin1String("using demux module \"asf\""))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("end of playlist"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("no error correction"), Qt::CaseInsensitive)) << said.toStdString();
}

// mutagen writes a Title and an Author into a copy of the file in place (a
// Content Description object in the header), and both decoders still play
// the copy to its last frame and its last sound.
TEST_F(FileFidelity, ACopyTaggedInPlaceStillPlaysToTheEnd)
{
    // Debian's python3-mutagen is for Debian's own python.
    const QString python = QStringLiteral("/usr/bin/python3");
    QByteArray errors;
    RunTool(python, {QStringLiteral("-c"), QStringLiteral("import mutagen")}, &errors);
    if (!errors.isEmpty())
        GTEST_SKIP() << "mutagen is not installed (scripts/install-deps.sh --tests installs it): "
                     << errors.toStdString();
    QTemporaryDir dir;
    const QString tagged = dir.filePath(QStringLiteral("tagged.wmv"));
    ASSERT_TRUE(QFile::copy(path, tagged));
    const QString title = QStringLiteral("録画のテスト");
    const QString author = QStringLiteral("Kestrova");
    const QString script = QStringLiteral(
        "import sys\n"
        "from mutagen.asf import ASF\n"
        "f = ASF(sys.argv[1])\n"
        "f['Title'] = sys.argv[2]\n"
        "f['Author'] = sys.argv[3]\n"
        "f.save()\n"
        "g = ASF(sys.argv[1])\n"
        "sys.stdout.buffer.write('\\n'.join([str(g['Title'][0]), str(g['Author'][0])]).encode('utf-8'))\n");
    const QByteArray said = RunTool(python, {QStringLiteral("-c"), script, tagged, title, author}, &errors);
    ASSERT_EQ(QString::fromUtf8(said).toStdString(), (title + QLatin1Char('\n') + author).toStdString())
        << errors.toStdString();
    std::printf("tagged: %lld bytes (was %lld)\n", QFileInfo(tagged).size(), QFileInfo(path).size());

    EXPECT_EQ(ReadAsf(tagged).error, "");
    EXPECT_EQ(FfmpegDecodeErrors(tagged).toStdString(), "");
    const struct {
        const char* reader;
        int original;
        int tagged;
    } frames[] = {{"ffmpeg", FfmpegVideoFrames(path), FfmpegVideoFrames(tagged)},
                  {"GStreamer", GstreamerDecodedFrames(path), GstreamerDecodedFrames(tagged)}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.reader);
        std::printf("%s: %d frames, tagged %d\n", f.reader, f.original, f.tagged);
        EXPECT_GT(f.original, kRecordedFrames / 2);
        EXPECT_EQ(f.tagged, f.original);
    }
    const PacketTotals sound = StreamPacketTotals(path, QStringLiteral("audio"));
    const PacketTotals taggedSound = StreamPacketTotals(tagged, QStringLiteral("audio"));
    EXPECT_EQ(taggedSound.packets, sound.packets);
    EXPECT_DOUBLE_EQ(taggedSound.end, sound.end);
}

// The reader itself, on a file another muxer wrote: ffmpeg's, which has
// audio spread, a codec list, error correction in every packet and a simple
// index. Its media objects are the packets ffprobe counts (10 s: more than
// 256 frames, so the one-byte object numbers wrap).
TEST(AsfReader, ReadsAnFfmpegFileAsFfprobeDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ffmpeg.wmv"));
    QByteArray errors;
    RunTool(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=30"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine"), QStringLiteral("-t"),
         QStringLiteral("10"), QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-c:v"),
         QStringLiteral("wmv2"), QStringLiteral("-c:a"), QStringLiteral("wmav2"), path},
        &errors);
    ASSERT_TRUE(QFile::exists(path)) << errors.toStdString();

    const AsfFile file = ReadAsf(path);
    ASSERT_EQ(file.error, "");
    ASSERT_TRUE(file.fileProperties);
    EXPECT_EQ(file.fileProperties->fileSize, file.bytes);
    EXPECT_EQ(file.fileProperties->dataPacketsCount, file.packets.size());
    EXPECT_EQ(file.dataObjectPackets, file.packets.size());
    ASSERT_EQ(file.streams.size(), 2u);
    const StreamProperties* video = file.FirstStream(ids::kVideoMedia);
    const StreamProperties* audio = file.FirstStream(ids::kAudioMedia);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->fourcc, "WMV2");
    EXPECT_EQ(video->width, 320u);
    EXPECT_EQ(audio->formatTag, 0x0161);
    const auto spread = audio->Spread();
    ASSERT_TRUE(spread);
    EXPECT_EQ(spread->span, 1);
    EXPECT_EQ(spread->virtualPacketLength, audio->blockAlign);
    ASSERT_TRUE(file.codecs);
    EXPECT_EQ(file.codecs->size(), 2u);
    ASSERT_FALSE(file.simpleIndexes.empty());
    EXPECT_GT(file.simpleIndexes.front().entriesCount, 0u);
    for (const Packet& p : file.packets) {
        EXPECT_TRUE(p.errorCorrectionPresent);
        EXPECT_EQ(p.errorCorrectionLength, 2);
    }

    // (ffprobe calls every audio packet a key frame, whatever the file says.)
    const struct {
        const StreamProperties* stream;
        const char* kind;
        bool keyFramesAsFfprobe;
    } cases[] = {{video, "video", true}, {audio, "audio", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::vector<MediaObject> objects = MediaObjects(file, c.stream->number);
        for (const Packet& p : file.packets)
            for (const Payload& payload : p.payloads)
                if (payload.streamNumber == c.stream->number && !payload.compressed) {
                    EXPECT_LE(payload.offsetIntoObject + payload.dataLength, payload.objectSize);
                }
        const PacketTotals probed = StreamPacketTotals(path, QLatin1String(c.kind));
        EXPECT_EQ(int(objects.size()), probed.packets);
        int keys = 0;
        int64_t bytes = 0;
        for (const MediaObject& object : objects) {
            keys += object.keyFrame;
            bytes += int64_t(object.bytes);
        }
        if (c.keyFramesAsFfprobe) {
            EXPECT_EQ(keys, probed.keyFrames);
        }
        EXPECT_EQ(bytes, probed.bytes);
    }
}

namespace {

// Little-endian bytes for a hand-made file.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& Int(uint64_t v, int size)
    {
        for (int i = 0; i < size; ++i)
            data.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& U8(uint64_t v) { return Int(v, 1); }
    Bytes& U16(uint64_t v) { return Int(v, 2); }
    Bytes& U32(uint64_t v) { return Int(v, 4); }
    Bytes& U64(uint64_t v) { return Int(v, 8); }
    Bytes& Raw(const std::vector<uint8_t>& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Bytes& Object(const asfread::Guid& id, const Bytes& body)
    {
        Raw({id.bytes.begin(), id.bytes.end()});
        U64(24 + body.data.size());
        return Raw(body.data);
    }
};

constexpr uint32_t kPacketSize = 64;

// A header with file properties (64-byte packets, 1 s preroll), three
// packets, and a simple index.
std::vector<uint8_t> HandMadeFile()
{
    const std::vector<uint8_t> fileId(16, 0x11);
    Bytes props;
    props.Raw(fileId).U64(0).U64(0).U64(3).U64(0).U64(0).U64(1000).U32(2).U32(kPacketSize).U32(kPacketSize).U32(
        100000);
    Bytes headerBody;
    headerBody.U32(1).U8(1).U8(2).Object(ids::kFileProperties, props);

    Bytes packets;
    // 1: error correction, one compressed payload of two sub-payloads, no
    // packet length (the fixed size), byte padding.
    packets.U8(0x82).U16(0).U8(0x08).U8(0x5D).U8(37).U32(0).U16(40);
    packets.U8(0x81).U8(4).U32(1000).U8(1).U8(40).U8(3).Raw({'a', 'b', 'c'}).U8(2).Raw({'d', 'e'});
    packets.Raw(std::vector<uint8_t>(37, 0));
    // 2: no error correction, a word packet length, two payloads: a whole
    // object and a compressed one.
    packets.U8(0x49).U8(0x5D).U16(kPacketSize).U8(12).U32(40).U16(60).U8(0x82);
    packets.U8(0x01).U8(5).U32(0).U8(8).U32(10).U32(1100).U16(10).Raw(std::vector<uint8_t>(10, 7));
    packets.U8(0x01).U8(6).U32(1200).U8(1).U8(0).U16(3).U8(2).Raw({'x', 'y'});
    packets.Raw(std::vector<uint8_t>(12, 0));
    // 3: error correction, one payload of a fragment (offset 4 into a
    // 9-byte object), no padding field.
    packets.U8(0x82).U16(0).U8(0x00).U8(0x5D).U32(100).U16(0);
    packets.U8(0x02).U8(9).U32(4).U8(8).U32(9).U32(1300);
    packets.Raw(std::vector<uint8_t>(kPacketSize - packets.data.size() % kPacketSize, 3));

    Bytes dataBody;
    dataBody.Raw(fileId).U64(3).U16(0x0101).Raw(packets.data);
    Bytes indexBody;
    indexBody.Raw(fileId).U64(10000000).U32(1).U32(2).U32(0).U16(1).U32(1).U16(1);

    Bytes file;
    file.Object(ids::kHeader, headerBody).Object(ids::kData, dataBody).Object(ids::kSimpleIndex, indexBody);
    return file.data;
}

}  // namespace

TEST(AsfReader, ReadsCompressedAndMultiplePayloadsAndPacketsOfTheFixedSize)
{
    const AsfFile file = ParseAsf(HandMadeFile());
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.packets.size(), 3u);
    EXPECT_EQ(file.fileProperties->preroll, 1000u);
    EXPECT_TRUE(file.fileProperties->Seekable());

    const Packet& first = file.packets[0];
    EXPECT_TRUE(first.errorCorrectionPresent);
    EXPECT_EQ(first.errorCorrectionLength, 2);
    EXPECT_FALSE(first.packetLength);
    EXPECT_EQ(first.paddingLength, 37u);
    EXPECT_EQ(first.duration, 40);
    ASSERT_EQ(first.payloads.size(), 1u);
    EXPECT_TRUE(first.payloads[0].compressed);
    EXPECT_TRUE(first.payloads[0].keyFrame);
    EXPECT_EQ(first.payloads[0].presentationTime, 1000u);
    EXPECT_EQ(first.payloads[0].presentationTimeDelta, 40);
    EXPECT_EQ(first.payloads[0].subPayloadLengths, (std::vector<uint32_t>{3, 2}));

    const Packet& second = file.packets[1];
    EXPECT_FALSE(second.errorCorrectionPresent);
    EXPECT_EQ(second.packetLength, kPacketSize);
    EXPECT_EQ(second.sendTime, 40u);
    ASSERT_EQ(second.payloads.size(), 2u);
    EXPECT_FALSE(second.payloads[0].compressed);
    EXPECT_EQ(second.payloads[0].objectNumber, 5u);
    EXPECT_EQ(second.payloads[0].objectSize, 10u);
    EXPECT_EQ(second.payloads[0].presentationTime, 1100u);
    EXPECT_EQ(second.payloads[0].dataLength, 10u);
    EXPECT_TRUE(second.payloads[1].compressed);
    EXPECT_EQ(second.payloads[1].presentationTime, 1200u);
    EXPECT_EQ(second.payloads[1].subPayloadLengths, (std::vector<uint32_t>{2}));

    const Packet& third = file.packets[2];
    ASSERT_EQ(third.payloads.size(), 1u);
    EXPECT_EQ(third.payloads[0].streamNumber, 2);
    EXPECT_EQ(third.payloads[0].offsetIntoObject, 4u);
    EXPECT_EQ(third.payloads[0].objectSize, 9u);
    EXPECT_EQ(third.sendTime, 100u);

    // Stream 1's objects: two in the compressed payload, a whole one, one
    // more compressed.
    const std::vector<MediaObject> objects = MediaObjects(file, 1);
    std::vector<std::pair<uint32_t, uint64_t>> timesAndBytes;
    for (const MediaObject& o : objects)
        timesAndBytes.emplace_back(o.presentationTime, o.bytes);
    EXPECT_EQ(timesAndBytes, (std::vector<std::pair<uint32_t, uint64_t>>{{1000, 3}, {1040, 2}, {1100, 10}, {1200, 2}}));

    ASSERT_EQ(file.simpleIndexes.size(), 1u);
    EXPECT_EQ(file.simpleIndexes[0].interval, 10000000u);
    EXPECT_EQ(file.simpleIndexes[0].entriesCount, 2u);
}

// A file cut anywhere, or with a field that points past its bounds, gives an
// error, not a crash.
TEST(AsfReader, ABrokenFileGivesAnError)
{
    const std::vector<uint8_t> whole = HandMadeFile();
    for (size_t cut : {size_t(0), size_t(10), size_t(30), size_t(100), size_t(200), whole.size() - 300,
                       whole.size() - 1}) {
        SCOPED_TRACE(cut);
        const AsfFile file = ParseAsf(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        EXPECT_NE(file.error, "");
    }
    // The first packet's padding length (byte 5 of the packet) made longer
    // than the packet.
    std::vector<uint8_t> padded = whole;
    const size_t firstPacket = size_t(ParseAsf(whole).packets[0].offset);
    padded[firstPacket + 5] = 200;
    EXPECT_NE(ParseAsf(padded).error, "");
}
