// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recording of the synthetic devices says about itself, read back with
// ffmpeg: the camera's frame stamps (every frame numbered, so lost, repeated
// and reordered frames show), and the pairing of the camera's white square
// with the microphone's beep (both mark the first 100 ms of every second),
// which GStreamer reads too.

#include <QString>
#include <optional>
#include <vector>

struct StampRun {
    bool read = false;   // ffmpeg decoded the file's video to its end
    int frames = 0;      // decoded video frames
    int last = -1;       // the last readable stamp
    int unreadable = 0;  // frames without a readable stamp
    int dropped = 0;     // stamps skipped between consecutive frames
    int repeated = 0;    // frames with the stamp of the frame before
    int backwards = 0;   // frames whose stamp goes back
};
// The frame stamps of the file's video, in decoding order.
StampRun ReadStampRun(const QString& path);
// Every frame's stamp, in decoding order (-1: unreadable); empty when ffmpeg
// did not decode the video to its end.
std::vector<int> ReadStamps(const QString& path);

// Onsets, in seconds of the file's time line: of the white square (frames
// whose square appears after a frame without it), and of the beep (sound
// rising above a quarter of full scale after at least 300 ms of quiet).
// Squares in the first 300 ms of decoded sound, where no beep onset can be
// told, are left out.
struct SyncMarks {
    std::vector<double> squares;
    std::vector<double> beeps;
};
SyncMarks ReadSyncMarks(const QString& path);
// The same onsets as GStreamer reads them (filesrc ! asfdemux ! decodebin):
// frames at their PTS, sound samples counted from each buffer's PTS. Empty
// marks when the pipeline fails; `error` then says why.
SyncMarks ReadSyncMarksGstreamer(const QString& path, QString* error = nullptr);

// The sound against the picture (seconds; negative: the sound comes first)
// at every square that has a beep within half a second; the squares without
// one are left out (count them against SyncMarks).
std::vector<double> BeepsAgainstSquares(const SyncMarks& marks);
