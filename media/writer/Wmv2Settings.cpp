// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/Wmv2Settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNominalRate = 30;
// The rate buffer, in seconds of the bitrate: its peak rate and its size.
constexpr double kPeakRate = 1.5;
constexpr double kBufferSeconds = 1.0;

// What a P picture costs at the coarsest quantiser, in bits per macroblock:
// WMV2 codes every macroblock (libavcodec's encoder never skips one), and
// that floor hardly depends on the content, but on the frame size (calm and
// noisy room at 30 frames a second: 6.8 at 640x480, 5.5 at 1280x720, 5.2 at
// 1920x1080; in between by the logarithm of the macroblocks).
struct Floor {
    double macroblocks;
    double bits;
};
constexpr Floor kFloors[] = {{1200, 6.8}, {3600, 5.5}, {8160, 5.2}};
constexpr double kMostFloorBits = 7.5;  // for frames smaller than 640x480
// A stream is coded at every frame where a frame's share is the floor and
// 5 % more; else every k-th frame, k the smallest odd number that gives a
// picture the floor. Where pictures are spaced out the plan keeps a budget
// too (Wmv2PicturePlan.h), which spaces them further where they cost more
// (there is more motion between pictures further apart). The choices this
// gives, measured: 640x480 at the slider's 1 every 5th frame (every 3rd
// made 1.36 times the bitrate), at 4 and 5 every 3rd (every frame made
// 1.27 and 1.07 times it); 1280x720 at 1 every 3rd (1.09 times the bitrate
// for the room, which the budget brings down, 0.97 for the test pattern,
// which every 5th frame made 3.1 times it: WMV2's motion vectors reach 8
// pixels), at 5 every frame (0.96-0.98 times it, 1.2-1.5 dB better than
// every 3rd).
constexpr double kFullRateMargin = 1.05;
constexpr double kSpacedMargin = 1.0;
constexpr unsigned kLongestInterval = 15;

double FloorBits(double macroblocks)
{
    if (macroblocks >= kFloors[2].macroblocks)
        return kFloors[2].bits;
    const bool small = macroblocks < kFloors[1].macroblocks;
    const Floor& a = small ? kFloors[0] : kFloors[1];
    const Floor& b = small ? kFloors[1] : kFloors[2];
    const double t = std::log(macroblocks / a.macroblocks) / std::log(b.macroblocks / a.macroblocks);
    return std::min(kMostFloorBits, a.bits + t * (b.bits - a.bits));
}

AVRational RateOrNominal(AVRational frameRate)
{
    return frameRate.num > 0 && frameRate.den > 0 ? frameRate : AVRational{kNominalRate, 1};
}

}  // namespace

unsigned AutomaticPictureInterval(int bitrate, int width, int height, AVRational frameRate)
{
    const double macroblocks = double((width + 15) / 16) * double((height + 15) / 16);
    const double perFrame = double(bitrate) / (macroblocks * av_q2d(RateOrNominal(frameRate)));
    const double floor = FloorBits(macroblocks);
    if (perFrame >= kFullRateMargin * floor)
        return 1;
    for (unsigned k = 3; k < kLongestInterval; k += 2)
        if (perFrame * k >= kSpacedMargin * floor)
            return k;
    return kLongestInterval;
}

Wmv2Settings ChooseWmv2Settings(int bitrate, int width, int height, AVRational frameRate,
                                std::uint64_t keySpacingNs, unsigned pictureInterval, std::size_t repeatBytes)
{
    const AVRational rate = RateOrNominal(frameRate);
    Wmv2Settings s;
    s.pictureInterval = pictureInterval > 0 ? pictureInterval : AutomaticPictureInterval(bitrate, width, height, rate);
    s.budget = pictureInterval == 0 && s.pictureInterval > 1;
    if (s.pictureInterval % 2 == 0)
        ++s.pictureInterval;
    const unsigned k = s.pictureInterval;
    s.timeBase = av_mul_q(AVRational{rate.den, rate.num}, AVRational{int(k), 1});
    av_reduce(&s.timeBase.num, &s.timeBase.den, s.timeBase.num, s.timeBase.den, 1 << 30);
    // The repeated pictures' share comes off what the coded ones may spend.
    const double repeatRate = 8.0 * double(repeatBytes) * av_q2d(rate) * double(k - 1) / double(k);
    s.bitrate = std::max<std::int64_t>(std::llround(double(bitrate) * 0.1), std::llround(bitrate - repeatRate));
    s.bitrateTolerance = int(std::min<std::int64_t>(s.bitrate, INT32_MAX));
    s.maxRate = std::llround(kPeakRate * double(s.bitrate));
    s.bufferSize = int(std::min<double>(INT32_MAX, kBufferSeconds * double(s.bitrate)));
    // libavcodec's own choice (three quarters full) is left: a full buffer
    // lets the first second overspend for no gain.
    s.initialOccupancy = 0;
    if (keySpacingNs > 0) {
        // Coded pictures in the spacing; the plan puts key frames by time,
        // this only keeps libavcodec from putting others in between.
        const double pictures = double(keySpacingNs) / 1e9 / av_q2d(s.timeBase);
        s.gopSize = int(std::clamp(std::round(pictures), 1.0, 600.0));
    }
    return s;
}

int ApplyWmv2Settings(AVCodecContext* context, const Wmv2Settings& settings)
{
    context->time_base = settings.timeBase;
    context->framerate = AVRational{settings.timeBase.den, settings.timeBase.num};
    context->bit_rate = settings.bitrate;
    context->bit_rate_tolerance = settings.bitrateTolerance;
    context->rc_max_rate = settings.maxRate;
    context->rc_buffer_size = settings.bufferSize;
    context->rc_initial_buffer_occupancy = settings.initialOccupancy;
    if (settings.gopSize > 0)
        context->gop_size = settings.gopSize;
    context->max_b_frames = 0;
    context->thread_count = 1;
    int result = av_opt_set(context, "mpv_flags", "+mv0", AV_OPT_SEARCH_CHILDREN);
    if (result >= 0)
        result = av_opt_set(context, "cmp", "chroma", AV_OPT_SEARCH_CHILDREN);
    if (result >= 0)
        result = av_opt_set(context, "subcmp", "chroma", AV_OPT_SEARCH_CHILDREN);
    return result;
}
