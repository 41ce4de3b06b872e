// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a recorded file back with independent tools: ffprobe for what the
// container holds, ffmpeg for a full decode, GStreamer's asfdemux for a
// second decoder, and ffmpeg's raw luma output for the frame stamps.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

struct ProbedStream {
    QString codecType;  // "video" / "audio"
    QString codecName;  // "wmv2", "wmav2", ...
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;  // bit/s as the header declares it; 0 when it does not
};

struct ProbedFile {
    QString formatName;             // "asf"
    std::optional<double> duration; // seconds; none when ffprobe shows N/A
    std::vector<ProbedStream> streams;
    const ProbedStream* Stream(const QString& codecType) const;
};

std::optional<ProbedFile> ProbeFile(const QString& path);
// What `ffmpeg -v error -i FILE -enc_time_base -1 -f null -` prints (empty
// for a clean file; a line of its own when ffmpeg fails without a word).
QString FfmpegDecodeErrors(const QString& path);
// The video frames ffmpeg decodes from the file (ffprobe -count_frames).
int FfmpegVideoFrames(const QString& path);
// Decodes the video with GStreamer (filesrc ! asfdemux ! decoder) and returns
// the number of frames, or -1 when the pipeline failed.
int GstreamerDecodedFrames(const QString& path);
// The duration GStreamer's asfdemux reads from the file's header (seconds),
// none when it cannot tell or the file does not open.
std::optional<double> GstreamerDuration(const QString& path);
// The file as both readers see it: ffprobe's and GStreamer's durations and
// the end of the last packet (ffprobe, either stream). A file is whole when
// both durations exist and are within `tolerance` of the packets' end.
struct ReadBack {
    std::optional<double> ffmpeg;
    std::optional<double> gstreamer;
    double packetsEnd = 0;
    bool Whole(double tolerance = 1.0) const;
};
ReadBack ReadBackDurations(const QString& path);
// The packets of the stream kind ("video" or "audio"), as ffprobe lists them.
struct ProbedPacket {
    double time = 0;      // pts, seconds
    double duration = 0;  // seconds; 0 when the container does not say
    int64_t bytes = 0;
    bool key = false;
};
std::vector<ProbedPacket> StreamPackets(const QString& path, const QString& codecType);
// The bytes of every packet of the stream kind, how many packets are key
// frames, and the stream's duration in seconds.
struct PacketTotals {
    int64_t bytes = 0;
    int packets = 0;
    int keyFrames = 0;
    double seconds = 0;
    double end = 0;  // the last packet's time plus its duration
    // The longest stretch between one packet's end and the next packet's
    // time (a hole in the stream), and where it begins.
    double longestHole = 0;
    double longestHoleAt = 0;
};
PacketTotals StreamPacketTotals(const QString& path, const QString& codecType);

// Decodes the video with ffmpeg and hands each frame, in decoding order, to
// `frame` as an 8-bit luma plane of the file's frame size (rows `width`
// bytes apart), one frame at a time: a long recording takes no more memory
// than a short one. False when the file has no video, or ffmpeg did not run
// to its end (it could not start, crashed, or gave nothing for two minutes);
// the frames handed over until then stand.
using LumaFrame = std::function<void(const uint8_t* luma, int width, int height)>;
bool ForEachLumaFrame(const QString& path, const LumaFrame& frame);
// The same with whole pictures: planar 4:2:0 (I420), the chroma planes
// (width / 2) x (height / 2) after the luma, for an even frame size.
using I420Frame = std::function<void(const uint8_t* picture, int width, int height)>;
bool ForEachI420Frame(const QString& path, const I420Frame& frame);
