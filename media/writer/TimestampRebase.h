// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rebases an encoder's output timestamps onto running time.
//
// The ASF muxer writes buffer timestamps as they come, not as running time.
// When the two streams' segments differ (a source may start its segment
// anywhere), the streams no longer interleave in the file and most video
// frames are lost. A probe on each encoder's src pad turns every PTS/DTS
// into running time of the encoder's current output segment and replaces the
// segment event by a plain TIME segment starting at 0, so that both streams
// reach the muxer on the pipeline's common time line.
//
// On the way it moves the times by a Shift: an encoder that delays its
// output (the WMA encoder holds back a frame of sound) has its packets moved
// back by that delay, to when their sound began. Times cannot go below 0, so
// every stream of the file is moved on by the same lead first; the file's
// writer takes the lead off again.

#include <gst/gst.h>

#include <functional>

namespace TimestampRebase {

struct Shift {
    // Added to every time; the same for every stream of one file.
    GstClockTime lead = 0;
    // The encoder's delay for its output caps, taken off every time (at most
    // the lead); none: no delay.
    std::function<GstClockTime(const GstCaps*)> delay;
};

// Installs the rebasing probe on `pad` (an encoder's src pad; the caller keeps
// its own reference). The probe owns its state and frees it when the probe or
// the pad goes away. Returns the probe id (0 if the pad refused the probe).
//
// Threads: the probe runs on the streaming thread that pushes on `pad`; it
// keeps per-pad state that only that thread touches.
gulong Install(GstPad* pad, Shift shift = {});

// `t` as running time in `segment`, the way the probe rewrites PTS and DTS:
// GST_CLOCK_TIME_NONE stays NONE; a time before the segment's start (which
// would be negative running time) becomes 0; a time after its stop is
// extrapolated beyond the stop rather than dropped.
GstClockTime ToRunningTime(const GstSegment& segment, GstClockTime t);

}  // namespace TimestampRebase
