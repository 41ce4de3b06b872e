// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/StreamEnd.h"

namespace {

using Shared = StreamEnd::Shared;

Shared& SharedOf(gpointer data)
{
    return **static_cast<std::shared_ptr<Shared>*>(data);
}

gpointer NewRef(const std::shared_ptr<Shared>& shared)
{
    return new std::shared_ptr<Shared>(shared);
}

void FreeRef(gpointer data)
{
    delete static_cast<std::shared_ptr<Shared>*>(data);
}

// Sends the EOS unless that happened already. The caller is the only one
// that can push into the target now: a probe on the entry (in the thread
// that pushes through it), or the idle probe of the pad that feeds it.
void SendEos(Shared& shared)
{
    if (shared.eosSent.exchange(true))
        return;
    GST_DEBUG_OBJECT(shared.target.get(), "ending the stream");
    if (!gst_pad_send_event(shared.target.get(), gst_event_new_eos()))
        GST_WARNING_OBJECT(shared.target.get(), "EOS refused");
}

// On the entry, in the thread that pushes through it.
GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    Shared& shared = SharedOf(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        // Out-of-band events carry no data and hold no stream lock.
        if (!GST_EVENT_IS_SERIALIZED(event) || GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP)
            return GST_PAD_PROBE_OK;
        if (!shared.ending) {
            if (GST_EVENT_TYPE(event) == GST_EVENT_EOS)
                shared.eosSent = true;  // upstream ended by itself
            return GST_PAD_PROBE_OK;
        }
    } else if (!shared.ending) {
        return GST_PAD_PROBE_OK;
    }
    SendEos(shared);
    return GST_PAD_PROBE_DROP;
}

// At an idle moment of the pad that pushes into the entry: no push is under
// way, and pushes wait while this runs. A source that died may never push
// again, so the EOS cannot wait for its next buffer.
GstPadProbeReturn OnIdle(GstPad*, GstPadProbeInfo*, gpointer data)
{
    SendEos(SharedOf(data));
    return GST_PAD_PROBE_REMOVE;
}

}  // namespace

std::shared_ptr<StreamEnd> StreamEnd::Install(GstPad* entry, GstPad* target)
{
    std::shared_ptr<StreamEnd> end(new StreamEnd);
    end->entry_ = gst::Pad(entry, gst::AddRef);
    end->shared_->target = gst::Pad(target, gst::AddRef);
    end->probe_ = gst_pad_add_probe(entry, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, OnData, NewRef(end->shared_), FreeRef);
    return end;
}

StreamEnd::~StreamEnd()
{
    if (probe_)
        gst_pad_remove_probe(entry_.get(), probe_);
}

void StreamEnd::Begin()
{
    if (shared_->ending.exchange(true) || shared_->eosSent)
        return;
    // The pad that pushes into the entry: the entry itself, or its peer.
    gst::Pad feeder(GST_PAD_IS_SRC(entry_.get()) ? gst::Pad(entry_.get(), gst::AddRef)
                                                  : gst::Pad(gst_pad_get_peer(entry_.get()), gst::Adopt));
    if (feeder) {
        gst_pad_add_probe(feeder.get(), GST_PAD_PROBE_TYPE_IDLE, OnIdle, NewRef(shared_), FreeRef);
        return;
    }
    // Nothing feeds it: nothing can push into the target either.
    SendEos(*shared_);
}

void StreamEnd::Reset()
{
    shared_->ending = false;
    shared_->eosSent = false;
}
