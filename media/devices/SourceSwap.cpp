// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/SourceSwap.h"
#include "base/LogCategories.h"

#include <QMetaObject>

namespace {

GstPadProbeReturn DropAll(GstPad*, GstPadProbeInfo* info, gpointer)
{
    // Queries still pass: a source stopping may ask for the allocation.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_QUERY_BOTH)
        return GST_PAD_PROBE_PASS;
    return GST_PAD_PROBE_DROP;
}

void TakeOut(GstElement* bin, GstElement* source)
{
    gst_element_set_state(source, GST_STATE_NULL);
    gst::Pad pad(gst_element_get_static_pad(source, "src"), gst::Adopt);
    if (pad)
        if (gst::Pad peer{gst_pad_get_peer(pad.get()), gst::Adopt})
            gst_pad_unlink(pad.get(), peer.get());
    if (GST_OBJECT_PARENT(source) == GST_OBJECT(bin))
        gst_bin_remove(GST_BIN(bin), source);
}

}  // namespace

SourceSwap::SourceSwap(QObject* receiver) : receiver_(receiver) {}

SourceSwap::~SourceSwap()
{
    *alive_ = false;
    Finish();
}

void SourceSwap::Remove(gst::Element bin, gst::Element source, gst::Pad target, std::function<void()> done)
{
    // From now on nothing of the old source reaches the graph: a sound server
    // may hand a stream whose device went away another device's sound.
    gst::Pad pad(gst_element_get_static_pad(source.get(), "src"), gst::Adopt);
    if (pad)
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_ALL_BOTH, DropAll, nullptr, nullptr);
    Queue({[bin, source, target] {
               TakeOut(bin.get(), source.get());
               if (target)
                   if (gst::Event segment{gst_pad_get_sticky_event(target.get(), GST_EVENT_SEGMENT, 0), gst::Adopt})
                       gst_pad_send_event(target.get(), gst_event_copy(segment.get()));
               return true;
           },
           [done](bool) { done(); }});
}

void SourceSwap::Insert(gst::Element bin, gst::Element source, gst::Pad target, std::function<void(bool)> done)
{
    Queue({[bin, source, target] {
               gst_bin_add(GST_BIN(bin.get()), source.get());
               gst::Pad pad(gst_element_get_static_pad(source.get(), "src"), gst::Adopt);
               if (!pad || GST_PAD_LINK_FAILED(gst_pad_link(pad.get(), target.get()))) {
                   TakeOut(bin.get(), source.get());
                   return false;
               }
               if (!gst_element_sync_state_with_parent(source.get())) {
                   TakeOut(bin.get(), source.get());
                   return false;
               }
               return true;
           },
           std::move(done)});
}

void SourceSwap::Queue(Step step)
{
    waiting_.push_back(std::move(step));
    if (!running_.joinable())
        Next();
}

void SourceSwap::Next()
{
    if (waiting_.empty())
        return;
    Step step = std::move(waiting_.front());
    waiting_.pop_front();
    runningDone_ = std::move(step.done);
    const unsigned generation = generation_;
    QPointer<QObject> receiver = receiver_;
    std::shared_ptr<bool> alive = alive_;
    auto work = std::move(step.work);
    running_ = std::thread([this, work, generation, receiver, alive] {
        const bool ok = work();
        if (receiver)
            QMetaObject::invokeMethod(
                receiver.data(),
                [this, generation, ok, alive] {
                    if (*alive)
                        Ended(generation, ok);
                },
                Qt::QueuedConnection);
    });
}

void SourceSwap::Ended(unsigned generation, bool ok)
{
    if (generation != generation_ || !running_.joinable())
        return;
    running_.join();
    auto done = std::exchange(runningDone_, nullptr);
    // The next step begins before the outcome is told, so that whoever is
    // told finds the swap as it now is.
    Next();
    if (done)
        done(ok);
}

void SourceSwap::Finish()
{
    waiting_.clear();
    ++generation_;
    if (running_.joinable())
        running_.join();
    runningDone_ = nullptr;
}
