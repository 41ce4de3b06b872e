// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/LivePacer.h"

#include "media/gst/GstPtr.h"
#include "media/gst/RunningTime.h"

#include <memory>

namespace {

struct ClockIdUnref {
    void operator()(void* id) const { gst_clock_id_unref(id); }
};
using ClockId = std::unique_ptr<void, ClockIdUnref>;

}  // namespace

void LivePacer::Reset()
{
    started_ = false;
    origin_ = 0;
    next_ = 0;
}

void LivePacer::SetTimeline(Timeline timeline)
{
    timeline_ = std::move(timeline);
}

std::uint64_t LivePacer::LastCompleteUnit(GstClockTime t) const
{
    // Unit k is complete once Offset(k + 1) <= t: find the largest such k by
    // galloping, then bisecting with Offset(lo + 1) <= t < Offset(hi + 1).
    if (timeline_(1) > t)
        return 0;
    std::uint64_t hi = 1;
    while (timeline_(hi + 1) <= t)
        hi *= 2;
    std::uint64_t lo = hi / 2;
    while (lo + 1 < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (timeline_(mid + 1) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

LivePacer::Slot LivePacer::MakeSlot(std::uint64_t unit, bool discont) const
{
    Slot s;
    s.unit = unit;
    s.elapsed = timeline_(unit);
    s.duration = timeline_(unit + 1) - s.elapsed;
    s.pts = origin_ + s.elapsed;
    s.discont = discont;
    return s;
}

LivePacer::Slot LivePacer::Plan(GstElement* element, bool live)
{
    if (!live)
        return MakeSlot(next_, false);

    const GstClockTime now = gst::RunningTimeNow(element);
    if (!started_) {
        origin_ = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
        started_ = true;
    }
    if (GST_CLOCK_TIME_IS_VALID(now) && now > origin_) {
        const GstClockTime elapsed = now - origin_;
        if (elapsed > timeline_(next_ + 1) + MaxLag()) {
            const std::uint64_t last = LastCompleteUnit(elapsed);
            if (last > next_)
                return MakeSlot(last, true);
        }
    }
    return MakeSlot(next_, false);
}

GstFlowReturn LivePacer::WaitReady(GstElement* element, const Slot& slot, bool live)
{
    if (!live)
        return GST_FLOW_OK;
    gst::Clock clock(gst_element_get_clock(element), gst::Adopt);
    if (!clock)
        return GST_FLOW_OK;
    const GstClockTime readyAt = gst_element_get_base_time(element) + slot.pts + slot.duration;
    ClockId id(gst_clock_new_single_shot_id(clock.get(), readyAt));
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        if (flushing_)
            return GST_FLOW_FLUSHING;
        waitId_ = id.get();
    }
    const GstClockReturn ret = gst_clock_id_wait(id.get(), nullptr);
    {
        std::lock_guard<std::mutex> lock(waitLock_);
        waitId_ = nullptr;
    }
    return ret == GST_CLOCK_UNSCHEDULED ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

void LivePacer::Commit(const Slot& slot)
{
    next_ = slot.unit + 1;
}

void LivePacer::Unlock()
{
    std::lock_guard<std::mutex> lock(waitLock_);
    flushing_ = true;
    if (waitId_)
        gst_clock_id_unschedule(waitId_);
}

void LivePacer::UnlockStop()
{
    std::lock_guard<std::mutex> lock(waitLock_);
    flushing_ = false;
}
