// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/Wmv2PicturePlan.h"

#include <algorithm>

namespace {

constexpr unsigned kLongestInterval = 31;
// The budget saves at most a second of the bitrate. A key frame's bits are
// taken from it over a second, as libavcodec's rate buffer spreads them
// (it codes the pictures after a key frame more coarsely). The plan spaces
// pictures beyond the base interval once libavcodec's pictures cost more
// than their share at its coarsest quantiser (it cannot spend less itself)
// and the debt has grown beyond half a second's bits, and for as long as
// the pictures stay over their share: to what they cost and a quarter of
// the debt more.
constexpr double kMostSavedSeconds = 1.0;
constexpr double kKeySpreadSeconds = 1.0;
constexpr double kMostOwedSeconds = 0.5;
// While libavcodec's rate control finds its quantiser (the first seconds of
// a stream), its pictures cost more than they will: the plan lets it owe
// more then.
constexpr double kWarmUpSeconds = 2.0;
constexpr double kMostOwedWarmingUp = 1.5;
constexpr double kPaybackPictures = 4.0;
// How fast the cost of a picture is followed (weight of the newest).
constexpr double kCostWeight = 0.2;

}  // namespace

void Wmv2PicturePlan::Reset(const Setup& setup)
{
    setup_ = setup;
    if (!setup_.canRepeat || setup_.interval < 1)
        setup_.interval = 1;
    if (setup_.interval % 2 == 0)
        ++setup_.interval;
    started_ = false;
    lastKey_ = kNoTime;
    lastCoded_ = kNoTime;
    lastTime_ = kNoTime;
    firstTime_ = kNoTime;
    repeatsSinceCoded_ = 0;
    interval_ = setup_.interval;
    credit_ = 0;
    keyBitsDue_ = 0;
    keyBitsPerSecond_ = 0;
    pictureBits_ = 0;
    overFloor_ = false;
    spacing_ = false;
}

Wmv2PicturePlan::Picture Wmv2PicturePlan::Next(std::uint64_t pts, bool forceKey, bool gap)
{
    const bool timed = pts != kNoTime;
    if (timed) {
        if (firstTime_ == kNoTime)
            firstTime_ = pts;
        if (lastTime_ != kNoTime && pts > lastTime_) {
            const double seconds = double(pts - lastTime_) / 1e9;
            const double keyShare = std::min(keyBitsDue_, keyBitsPerSecond_ * seconds);
            keyBitsDue_ -= keyShare;
            credit_ = std::min(credit_ + setup_.bitrate * seconds - keyShare, kMostSavedSeconds * setup_.bitrate);
        }
        lastTime_ = pts;
    }
    // Key when the frame after this one would come later than the spacing.
    const bool spacingDue = setup_.keySpacing > 0 && timed && lastKey_ != kNoTime && pts >= lastKey_ &&
                            pts - lastKey_ + setup_.period > setup_.keySpacing;
    if (!started_ || forceKey || spacingDue) {
        started_ = true;
        if (timed)
            lastKey_ = pts;
        lastCoded_ = pts;
        repeatsSinceCoded_ = 0;
        return Picture::Key;
    }
    if (!setup_.canRepeat) {
        lastCoded_ = pts;
        return Picture::Coded;
    }
    // A new picture is due half a period before the grid's time, so that
    // frame times a little early still take it.
    const bool due = !timed || lastCoded_ == kNoTime || pts < lastCoded_ ||
                     pts - lastCoded_ + setup_.period / 2 >= interval_ * setup_.period;
    if (due && !gap && repeatsSinceCoded_ % 2 == 0) {
        lastCoded_ = pts;
        repeatsSinceCoded_ = 0;
        return Picture::Coded;
    }
    ++repeatsSinceCoded_;
    return Picture::Repeat;
}

void Wmv2PicturePlan::Spent(std::uint64_t bytes, Picture picture, bool coarsest)
{
    const double bits = 8.0 * double(bytes);
    if (picture == Picture::Key) {
        keyBitsDue_ += bits;
        keyBitsPerSecond_ = keyBitsDue_ / kKeySpreadSeconds;
    } else {
        credit_ -= bits;
    }
    if (picture == Picture::Repeat)
        return;
    if (picture == Picture::Coded) {
        pictureBits_ = pictureBits_ > 0 ? pictureBits_ + kCostWeight * (bits - pictureBits_) : bits;
        // At the coarsest quantiser, and pictures lately over their share at
        // the base interval: libavcodec cannot pay the debt back itself.
        overFloor_ = coarsest && pictureBits_ > setup_.interval * setup_.bitrate * double(setup_.period) / 1e9;
    }
    ChooseInterval();
}

double Wmv2PicturePlan::MostOwed() const
{
    const bool warmingUp = firstTime_ == kNoTime || lastTime_ == kNoTime ||
                           double(lastTime_ - firstTime_) < kWarmUpSeconds * 1e9;
    return warmingUp ? kMostOwedWarmingUp : kMostOwedSeconds;
}

void Wmv2PicturePlan::ChooseInterval()
{
    if (setup_.bitrate <= 0 || setup_.period == 0)
        return;
    const double perFrame = setup_.bitrate * double(setup_.period) / 1e9;
    const double debt = std::max(0.0, -credit_);
    if (!overFloor_)
        spacing_ = false;
    else if (debt > MostOwed() * setup_.bitrate)
        spacing_ = true;
    unsigned wanted = setup_.interval;
    if (spacing_) {
        // Room for what a picture costs now, and for a part of the debt.
        const double need = pictureBits_ + debt / kPaybackPictures;
        while (wanted + 2 <= kLongestInterval && need > wanted * perFrame)
            wanted += 2;
    }
    // Up at once, to keep the bitrate; down a step at a time, so that the
    // pictures stay evenly spaced.
    interval_ = std::max(wanted, interval_ > setup_.interval + 2 ? interval_ - 2 : setup_.interval);
}
