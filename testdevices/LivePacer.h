// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paces a live capture stream on the pipeline clock, the way a capture
// driver delivers: the stream is a sequence of units (video frames, or blocks
// of audio samples); unit k covers running time
//     [origin + Offset(k), origin + Offset(k + 1))
// where origin is the running time at which streaming started (the first
// Plan() while PLAYING) and Offset is the caller's exact timeline (sample or
// frame accurate, no drift). A unit is "captured" when its interval is over:
// WaitReady() blocks on the clock until then, so units come out in real time.
//
// When the stream falls more than MaxLag() behind the clock (a stalled
// consumer), the units that a driver queue would have overwritten are lost:
// Plan() skips to the last complete unit and marks it discont.
//
// Not live (is-live=false): no clock is used; origin is 0 and every unit is
// ready at once (for fast offline runs).
//
// Threads: Plan/WaitReady/Commit on the streaming thread; Unlock/UnlockStop
// from any thread (GstBaseSrc unlock/unlock_stop); Reset and SetTimeline while
// the streaming thread is not inside Plan/WaitReady (start, set_caps).

#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <mutex>

class LivePacer {
public:
    // Offset of the start of unit k from the stream origin, ns; strictly
    // increasing.
    using Timeline = std::function<GstClockTime(std::uint64_t unit)>;

    struct Slot {
        std::uint64_t unit = 0;
        GstClockTime pts = 0;       // running time of the unit's start
        GstClockTime duration = 0;  // Offset(unit + 1) - Offset(unit)
        GstClockTime elapsed = 0;   // Offset(unit): time since streaming started
        bool discont = false;       // units were lost before this one
    };

    static constexpr GstClockTime MaxLag() { return GST_SECOND; }
    // Answers a latency query of a live source that sends one `period` at a
    // time: at least one period, at most that plus MaxLag(). False while the
    // period is not known yet (caps not set).
    static bool AnswerLatency(GstQuery* query, GstClockTime period)
    {
        if (!GST_CLOCK_TIME_IS_VALID(period))
            return false;
        gst_query_set_latency(query, TRUE, period, period + MaxLag());
        return true;
    }

    // Forgets the stream position; the next Plan() starts at unit 0.
    void Reset();
    void SetTimeline(Timeline timeline);
    bool HasTimeline() const { return static_cast<bool>(timeline_); }

    // The unit to produce next and its timestamps. element: the source.
    Slot Plan(GstElement* element, bool live);
    // Blocks until the slot's unit is captured. GST_FLOW_OK, or
    // GST_FLOW_FLUSHING when Unlock() interrupted the wait.
    GstFlowReturn WaitReady(GstElement* element, const Slot& slot, bool live);
    // The slot's unit was delivered; the next Plan() continues after it.
    void Commit(const Slot& slot);

    void Unlock();
    void UnlockStop();

private:
    // The last unit whose interval is over at elapsed time t.
    std::uint64_t LastCompleteUnit(GstClockTime t) const;
    Slot MakeSlot(std::uint64_t unit, bool discont) const;

    Timeline timeline_;
    bool started_ = false;
    GstClockTime origin_ = 0;
    std::uint64_t next_ = 0;

    std::mutex waitLock_;     // guards the two fields below
    GstClockID waitId_ = nullptr;  // the wait in progress (owned by WaitReady)
    bool flushing_ = false;
};
