// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the writer sets up libavcodec's WMV2 encoder for a stream: the rate
// control and search settings, and how many frame periods lie between
// coded pictures. Chosen by measurement on pictures like a real camera's
// (kestrova-quality; the README's notes on the encoders give the figures):
//
// - libavcodec's own rate buffer: a peak rate of 1.5 times the bitrate and a
//   buffer of one second's bits. The encoder spreads a key frame's cost over
//   the frames around it, keeps every one-second window well within 1.5
//   times the bitrate, and starves no picture.
// - A tolerance of one second's bits on the running total keeps a file's
//   average within a few percent of the bitrate (libavcodec's default of
//   4 Mbit lets it drift 5 % under at the highest bitrates).
// - The zero motion vector tried for every macroblock, and chroma counted
//   in the motion search: the settings that gain at no real cost (see the
//   README for what else was tried).
// - At the lowest bitrates even WMV2's coarsest quantiser makes more than
//   the bitrate: there the encoder codes every k-th frame (k odd, see
//   Wmv2PicturePlan.h), evenly spaced, and the frames between show the
//   picture before. libavcodec then sees a stream at 1/k of the frame rate,
//   with the bitrate less what the repeated pictures take. The plan then
//   also keeps a budget of its own that spaces pictures out further where
//   libavcodec cannot keep to the bitrate.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;

struct Wmv2Settings {
    AVRational timeBase{1, 30};  // the coded pictures' period
    unsigned pictureInterval = 1;  // frame periods between coded pictures (odd)
    bool budget = false;           // the picture plan keeps a budget and may space pictures out further
    std::int64_t bitrate = 0;       // what libavcodec is asked for: the coded pictures' share
    int bitrateTolerance = 0;
    std::int64_t maxRate = 0;
    int bufferSize = 0;
    int initialOccupancy = 0;
    int gopSize = 0;                // coded pictures between key frames (the plan puts them by time)
};

// The settings for `bitrate` (bit/s) at the given frame size and rate
// (frameRate {0, 1} when unknown: 30 frames a second is assumed), key frames
// at most keySpacingNs apart (0: libavcodec's 12 pictures), and a picture
// interval (0: chosen from the bitrate, see AutomaticPictureInterval; a
// given one is kept to, without the plan's budget). repeatBytes is the size
// of a repeated picture.
Wmv2Settings ChooseWmv2Settings(int bitrate, int width, int height, AVRational frameRate,
                                std::uint64_t keySpacingNs, unsigned pictureInterval, std::size_t repeatBytes);

// The picture interval a stream starts with: 1 where a frame's share of the
// bitrate reaches what the coarsest quantiser makes of a P picture of that
// size, below that the smallest odd interval that gives a picture that and
// a margin.
unsigned AutomaticPictureInterval(int bitrate, int width, int height, AVRational frameRate);

// Puts the settings (and the search options) on an encoder context about to
// be opened. A negative AVERROR code when libavcodec refuses an option.
int ApplyWmv2Settings(AVCodecContext* context, const Wmv2Settings& settings);
