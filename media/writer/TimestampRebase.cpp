// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/TimestampRebase.h"

#include "media/gst/GstPtr.h"

#include <algorithm>
#include <utility>

namespace TimestampRebase {
namespace {

using BufferList = gst::Mini<GstBufferList>;

// The segment last received on the pad, before rewriting. Touched only by the
// pad's streaming thread.
struct State {
    Shift shift;
    GstSegment segment;
    bool haveSegment = false;
    GstClockTime delay = 0;  // for the current caps, at most shift.lead

    GstClockTime Moved(GstClockTime t) const
    {
        const GstClockTime running = ToRunningTime(segment, t);
        return GST_CLOCK_TIME_IS_VALID(running) ? running + shift.lead - delay : running;
    }
};

void FreeState(gpointer data)
{
    delete static_cast<State*>(data);
}

gst::Buffer Rebase(const State& state, gst::Buffer buffer)
{
    buffer = gst::Buffer(gst_buffer_make_writable(buffer.release()), gst::Adopt);
    GST_BUFFER_PTS(buffer.get()) = state.Moved(GST_BUFFER_PTS(buffer.get()));
    GST_BUFFER_DTS(buffer.get()) = state.Moved(GST_BUFFER_DTS(buffer.get()));
    return buffer;
}

gboolean RebaseListEntry(GstBuffer** entry, guint, gpointer data)
{
    const auto* state = static_cast<const State*>(data);
    // The list is writable, so it owns `*entry` and lets us replace it.
    *entry = Rebase(*state, gst::Buffer(*entry, gst::Adopt)).release();
    return TRUE;
}

gst::Event NewSegment(GstEvent* original)
{
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst::Event event(gst_event_new_segment(&segment), gst::Adopt);
    gst_event_set_seqnum(event.get(), gst_event_get_seqnum(original));
    return event;
}

// Returns the event that replaces `event` downstream, or `event` itself.
gst::Event RewriteEvent(State& state, gst::Event event)
{
    switch (GST_EVENT_TYPE(event.get())) {
    case GST_EVENT_CAPS: {
        if (state.shift.delay) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event.get(), &caps);
            state.delay = std::min(state.shift.delay(caps), state.shift.lead);
        }
        return event;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event.get(), &segment);
        if (segment->format != GST_FORMAT_TIME)
            return event;  // nothing to rebase; pass it on as it is
        gst_segment_copy_into(segment, &state.segment);
        state.haveSegment = true;
        return NewSegment(event.get());
    }
    case GST_EVENT_GAP: {
        if (!state.haveSegment)
            return event;
        GstClockTime timestamp = GST_CLOCK_TIME_NONE;
        GstClockTime duration = GST_CLOCK_TIME_NONE;
        gst_event_parse_gap(event.get(), &timestamp, &duration);
        gst::Event gap(gst_event_new_gap(state.Moved(timestamp), duration), gst::Adopt);
        gst_event_set_seqnum(gap.get(), gst_event_get_seqnum(event.get()));
        return gap;
    }
    case GST_EVENT_FLUSH_STOP:
        state.haveSegment = false;
        return event;
    default:
        return event;
    }
}

GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& state = *static_cast<State*>(data);
    // The probe takes over the reference held in `info` and puts back the one
    // that travels on.
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_BOTH) {
        gst::Event event(GST_PAD_PROBE_INFO_EVENT(info), gst::Adopt);
        GST_PAD_PROBE_INFO_DATA(info) = RewriteEvent(state, std::move(event)).release();
        return GST_PAD_PROBE_OK;
    }
    if (!state.haveSegment)
        return GST_PAD_PROBE_OK;  // an encoder always sends its segment first
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        gst::Buffer buffer(GST_PAD_PROBE_INFO_BUFFER(info), gst::Adopt);
        GST_PAD_PROBE_INFO_DATA(info) = Rebase(state, std::move(buffer)).release();
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        BufferList list(GST_PAD_PROBE_INFO_BUFFER_LIST(info), gst::Adopt);
        list = BufferList(gst_buffer_list_make_writable(list.release()), gst::Adopt);
        gst_buffer_list_foreach(list.get(), RebaseListEntry, &state);
        GST_PAD_PROBE_INFO_DATA(info) = list.release();
    }
    return GST_PAD_PROBE_OK;
}

}  // namespace

GstClockTime ToRunningTime(const GstSegment& segment, GstClockTime t)
{
    if (!GST_CLOCK_TIME_IS_VALID(t))
        return GST_CLOCK_TIME_NONE;
    guint64 running = 0;
    const int sign = gst_segment_to_running_time_full(&segment, GST_FORMAT_TIME, t, &running);
    return sign > 0 ? running : 0;
}

gulong Install(GstPad* pad, Shift shift)
{
    const auto mask = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                      GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
    auto* state = new State;
    state->shift = std::move(shift);
    return gst_pad_add_probe(pad, mask, OnData, state, FreeState);
}

}  // namespace TimestampRebase
