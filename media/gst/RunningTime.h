// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running time of an element's pipeline now, from its clock and base time.

#include "media/gst/GstPtr.h"

#include <gst/gst.h>

namespace gst {

// NONE while the element has no clock (before it is in a running pipeline).
inline GstClockTime RunningTimeNow(GstElement* element)
{
    Clock clock(gst_element_get_clock(element), Adopt);
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime base = gst_element_get_base_time(element);
    return now > base ? now - base : 0;
}

}  // namespace gst
