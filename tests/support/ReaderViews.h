#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// What four independent readers say of a recording's streams, each in its
// own words turned into one shape: the sound's bit depth, the picture's size
// and frame rate, and the duration.
//  - ffmpeg: libavformat's ASF demuxer, as ffprobe opens a file (ffprobe
//    prints the same fields, but for the bit depth only a figure of the
//    codec's own, 0 for WMA). The duration is its streams' (the longest):
//    each stream gets the file's play duration, and the file's own duration
//    ffmpeg then reckons from the stream that starts last, so that it comes
//    out longer by that stream's start (the video's first frame, some 70 ms
//    after the first sound);
//  - GStreamer: the caps of asfdemux's first video and audio pads, and the
//    duration it answers;
//  - mediainfo: its JSON report;
//  - VLC: the codec information its interface shows (VlcProbe.h).

#include <QString>
#include <optional>

struct ReaderView {
    int bitDepth = 0;    // the audio's bits per sample; 0 when the reader shows none
    int width = 0;
    int height = 0;
    double frameRate = 0;
    std::optional<double> duration;  // seconds
    QString said;        // what went wrong, when the reader gave nothing
};

ReaderView ViewWithFfmpeg(const QString& path);
ReaderView ViewWithGstreamer(const QString& path);
ReaderView ViewWithMediaInfo(const QString& path);
ReaderView ViewWithVlc(const QString& path);
