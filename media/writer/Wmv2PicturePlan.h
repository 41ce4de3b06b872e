// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which frames the WMV2 encoder codes as pictures of their own, and which
// show the previous picture again (a repeated picture: a P picture with every
// macroblock skipped, Wmv2RepeatPicture.h). Every frame still comes out, with
// its own time.
//
// - Key frames: the first frame, a frame the stream asks to be one, and the
//   frame after which the next would come later than the key frame spacing
//   allows (spacing in time, not in frames, so lost frames do not stretch
//   it). A key frame always carries its own picture.
// - At a picture interval of k (odd), a new picture every k frame periods,
//   evenly spaced: the frames between show the picture before. The grid
//   runs in time from the last coded picture, so a lost frame does not
//   shift it.
// - Where pictures are spaced out (the bitrate is low enough for even the
//   coarsest quantiser to make more, Wmv2Settings.h), the plan also keeps a
//   bit budget: it grows at the bitrate with the frames' times, pays for
//   every packet (for a key frame over the next second, as libavcodec's
//   rate buffer spreads it), and saves at most a second's bits. While
//   libavcodec keeps to the bitrate the budget stays within half a second's
//   bits. When it cannot (its pictures at the coarsest quantiser still cost
//   more than their share, as with fast motion, which WMV2's short motion
//   vectors cannot follow across k frames, and the debt grows beyond half a
//   second's bits, 1.5 s in the stream's first two seconds, while
//   libavcodec's rate control settles), the interval grows at once, by steps of 2,
//   until the pictures and a part of the debt fit, stays there while the
//   pictures cost more than their share, and comes back down to k a step of
//   2 a picture when they no longer do: the picture rate drops evenly
//   instead of leaving runs of repeated pictures where the budget ran out.
// - A frame flagged as a gap (a device that sent nothing, KeepAlive.h) shows
//   the picture before.
// - WMV2 alternates the rounding of its motion compensation with every P
//   picture, the decoder with every P picture it reads: the encoder never
//   sees the repeated pictures, so they come in pairs between coded P
//   pictures (an odd interval gives pairs; after a single one, one more
//   follows). A key frame starts afresh.
//
// Pure logic on frame times and packet sizes; the calling thread (the
// encoder's streaming thread) owns it.

#include <cstdint>

class Wmv2PicturePlan {
public:
    enum class Picture { Key, Coded, Repeat };

    struct Setup {
        std::uint64_t period = 0;        // ns, the stream's frame period
        std::uint64_t keySpacing = 0;    // ns, longest time between key frames; 0: only forced ones
        unsigned interval = 1;           // frame periods between new pictures: 1, 3, 5, ...
        bool canRepeat = true;           // false: every frame is coded (and interval is 1)
        double bitrate = 0;              // bit/s, for the budget; 0: none, the interval stays
    };

    // Starts a new stream: its first frame is a key frame.
    void Reset(const Setup& setup);

    // The next frame, at time pts (ns; kNoTime when it has none).
    Picture Next(std::uint64_t pts, bool forceKey, bool gap);
    // What the frame's packet took (every packet, in order), and for a coded
    // picture whether the encoder was at its coarsest quantiser (it could
    // spend no less).
    void Spent(std::uint64_t bytes, Picture picture, bool coarsest = false);

    // Frame periods between new pictures now.
    unsigned Interval() const { return interval_; }

    static constexpr std::uint64_t kNoTime = ~std::uint64_t(0);

private:
    void ChooseInterval();
    double MostOwed() const;  // seconds of the bitrate the budget lets libavcodec owe

    Setup setup_;
    bool started_ = false;
    std::uint64_t lastKey_ = kNoTime;
    std::uint64_t lastCoded_ = kNoTime;
    std::uint64_t lastTime_ = kNoTime;
    std::uint64_t firstTime_ = kNoTime;
    unsigned repeatsSinceCoded_ = 0;
    unsigned interval_ = 1;
    // The budget (bits; below 0 when overspent) and what a coded P picture
    // has cost lately (bits, a moving average; 0 before the first).
    double credit_ = 0;
    double keyBitsDue_ = 0;        // of the last key frame, not yet taken from the credit
    double keyBitsPerSecond_ = 0;
    double pictureBits_ = 0;
    bool overFloor_ = false;  // at the coarsest quantiser, pictures lately cost more than their share
    bool spacing_ = false;    // pictures are spaced beyond the base interval to keep the bitrate
};
