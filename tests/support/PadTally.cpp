// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PadTally.h"
#include <atomic>

struct PadTally::Counts {
    std::atomic<int> buffers{0};
    std::atomic<guint64> end{0};

    void Add(GstBuffer* buffer)
    {
        ++buffers;
        if (!GST_BUFFER_PTS_IS_VALID(buffer))
            return;
        const guint64 to = GST_BUFFER_PTS(buffer) +
                           (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
        guint64 seen = end.load();
        while (to > seen && !end.compare_exchange_weak(seen, to)) {
        }
    }
};

namespace {
GstPadProbeReturn Count(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto& counts = **static_cast<std::shared_ptr<PadTally::Counts>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        counts.Add(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            counts.Add(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}
}  // namespace

PadTally::PadTally(GstPad* pad) : pad_(pad, gst::AddRef), counts_(std::make_shared<Counts>())
{
    // The probe holds its own reference to the counts: it may still run
    // while this object goes away.
    probe_ = gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), Count,
        new std::shared_ptr<Counts>(counts_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Counts>*>(data); });
}

PadTally::~PadTally()
{
    if (probe_)
        gst_pad_remove_probe(pad_.get(), probe_);
}

int PadTally::Buffers() const
{
    return counts_->buffers;
}

double PadTally::EndSeconds() const
{
    return double(counts_->end.load()) / GST_SECOND;
}
