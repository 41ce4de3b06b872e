// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recording of the synthetic camera gives its viewer, read back from
// the file: every decoded picture against the camera's own frame for the
// moment it is shown, and the bits the file spent.
//
// Pictures are lined up by their frame stamps: a picture whose stamp is new
// stands for that frame; a picture that shows the stamp of the one before
// (a repeated picture) stands for the frame that the time since then says
// was due (and is compared with that frame, so a picture left standing
// while the scene moves costs what a viewer loses). Packets and decoded
// pictures are paired in order (the encoder neither reorders nor drops).
//
// Uses ffprobe and ffmpeg (MediaProbe.h). Any thread; blocks while they run.

#include <QString>
#include <cstdint>
#include <functional>

struct FileQuality {
    QString error;               // empty when every figure below is good
    int pictures = 0;            // decoded
    double seconds = 0;          // from the first packet to the end of the last
    double psnr = 0;             // dB, from the mean squared error of every picture
    double worstPsnr = 0;        // dB, of the worst picture
    double ssim = 0;             // mean over the pictures
    double bitrate = 0;          // bit/s, the video over the whole file
    double worstSecond = 0;      // bit/s, the fullest one-second window after the first second
    std::int64_t largestKey = 0; // bytes
    int repeated = 0;            // pictures that show the picture before them again
    int longestRun = 0;          // the most repeated pictures in a row
};

// The camera's own picture of frame n (I420, tightly packed), or null when it
// cannot be had (the measure then fails). Frames are asked for in rising order.
using SourcePicture = std::function<const std::uint8_t*(std::uint64_t frame)>;

FileQuality MeasureFile(const QString& path, const SourcePicture& source, double framesPerSecond = 30.0);
