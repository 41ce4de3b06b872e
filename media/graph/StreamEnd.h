#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Ends one stream of a running graph behind what it has passed on, while
// the rest of the graph keeps running: EOS goes into a queue's sink pad (the
// target) after the data the queue holds, and whatever arrives at the
// stream's entry from then on is dropped there. Upstream keeps seeing
// GST_FLOW_OK, so a tee goes on feeding its other branches and a live
// source does not stop.
//
// The entry is the pad whose probe watches the stream: the source pad that
// pushes into the target, or a ghost pad in front of it.
//
// Threads: Begin() and Reset() on the thread that owns the graph; the probes
// run on the streaming threads. The EOS is sent only while no push into the
// target is under way: at the next idle moment of the pad that feeds the
// entry (at once, in Begin(), if it is idle), or by the entry's probe with
// the next data. Waiting for the target's lock instead could deadlock
// against a muxer that waits for the other stream.

#include "media/gst/GstPtr.h"

#include <atomic>
#include <memory>

class StreamEnd {
public:
    // Watches `entry`; the EOS goes into `target` (a sink pad).
    static std::shared_ptr<StreamEnd> Install(GstPad* entry, GstPad* target);
    ~StreamEnd();
    StreamEnd(const StreamEnd&) = delete;
    StreamEnd& operator=(const StreamEnd&) = delete;

    // Starts ending the stream and returns at once. Nothing once it ended.
    void Begin();
    bool Ending() const { return shared_->ending; }
    // The EOS has gone into the target (sent here, or by upstream itself).
    bool Ended() const { return shared_->eosSent; }
    // Ready for a new run of the graph.
    void Reset();

    // What the probes share with the owner.
    struct Shared {
        gst::Pad target;
        std::atomic<bool> ending{false};
        // Changed only while holding the target's stream lock, so that no
        // buffer can slip in behind the EOS.
        std::atomic<bool> eosSent{false};
    };

private:
    StreamEnd() = default;
    gst::Pad entry_;
    gulong probe_ = 0;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
