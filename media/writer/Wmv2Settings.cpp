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
constexpr std::int64_t kNs = 1000000000;
// The rate buffer, in seconds of the bitrate: its peak rate and its size.
constexpr double kPeakRate = 1.5;
constexpr double kBufferSeconds = 1.0;
// What a P picture costs at the coarsest quantiser, in bits per macroblock:
// WMV2 codes every macroblock (libavcodec's encoder never skips one), and
// that floor hardly depends on the content, but on the frame size (calm and
// noisy room, 640x480: 6.8; 1280x720: 5.5; 1920x1080: 5.0). From a frame's
// share of kFullRate bits per macroblock on (the slider at 6 and above)
// every frame is coded and libavcodec's rate control alone keeps the
// bitrate. Below, the plan keeps a budget too (Wmv2PicturePlan.h): down to
// kEveryFrame bits it still starts with every frame and spaces pictures out
// only where libavcodec cannot keep to the bitrate (640x480 at the slider's
// 4 and 5); further down it starts with pictures as far apart as lets them
// cost about kSpaced bits a macroblock.
constexpr double kFullRateBitsPerMacroblock = 7.0;
constexpr double kEveryFrameBitsPerMacroblock = 4.5;
constexpr double kSpacedBitsPerMacroblock = 6.0;
constexpr unsigned kLongestInterval = 15;

double BitsPerMacroblock(int bitrate, int width, int height, AVRational rate)
{
    const double macroblocks = double((width + 15) / 16) * double((height + 15) / 16);
    return double(bitrate) / (macroblocks * av_q2d(rate));
}

AVRational RateOrNominal(AVRational frameRate)
{
    return frameRate.num > 0 && frameRate.den > 0 ? frameRate : AVRational{kNominalRate, 1};
}

}  // namespace

unsigned AutomaticPictureInterval(int bitrate, int width, int height, AVRational frameRate)
{
    const double perFrame = BitsPerMacroblock(bitrate, width, height, RateOrNominal(frameRate));
    if (perFrame >= kEveryFrameBitsPerMacroblock)
        return 1;
    for (unsigned k = 3; k < kLongestInterval; k += 2)
        if (perFrame * k >= kSpacedBitsPerMacroblock)
            return k;
    return kLongestInterval;
}

Wmv2Settings ChooseWmv2Settings(int bitrate, int width, int height, AVRational frameRate,
                                std::uint64_t keySpacingNs, unsigned pictureInterval, std::size_t repeatBytes)
{
    const AVRational rate = RateOrNominal(frameRate);
    Wmv2Settings s;
    s.pictureInterval = pictureInterval > 0 ? pictureInterval : AutomaticPictureInterval(bitrate, width, height, rate);
    s.budget = pictureInterval == 0 && BitsPerMacroblock(bitrate, width, height, rate) < kFullRateBitsPerMacroblock;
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
