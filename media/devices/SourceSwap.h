// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Takes a device's source element out of its running bin, and puts a new one
// in, without stopping the rest of the graph (GStreamer's dynamic pipelines):
//
//   Remove: the old source is set to NULL (its streaming thread ends), its
//           link to what it fed is broken, and it leaves the bin. Whatever
//           it still pushes is dropped from the moment Remove is asked for.
//           Then its segment is sent again into the pad it fed: a resampler
//           behind it holds the last samples of its stream until a new
//           segment comes, and hands them over now, at their own time,
//           rather than in front of the new source's stream.
//   Insert: the new source joins the bin, is linked to the pad the old one
//           fed, and takes the bin's state. Running, it takes the pipeline's
//           base time, so that its buffers are stamped in the pipeline's
//           running time like the rest of the graph's; its stream start,
//           caps and segment replace the old ones downstream.
//
// A source is the head of its stream, so nothing upstream has to be blocked:
// once it is NULL nothing more leaves it, and what it fed waits for the new
// one. Either step can wait on the device's service (a PipeWire source's
// start waits up to 30 s for its daemon), so each runs on a thread of its own
// that ends with it, one step at a time, and its outcome comes back on the
// thread of `receiver` (the UI thread). Finish() waits for the step under
// way and drops those not begun: the graph is about to stop.
//
// Owner's thread only (the UI thread), but for the steps themselves.

#include "media/gst/GstPtr.h"
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

class SourceSwap {
public:
    explicit SourceSwap(QObject* receiver);
    ~SourceSwap();  // Finish()
    SourceSwap(const SourceSwap&) = delete;
    SourceSwap& operator=(const SourceSwap&) = delete;

    void Remove(gst::Element bin, gst::Element source, gst::Pad target, std::function<void()> done);
    // `done(true)` once the source runs in the bin; `done(false)` when it
    // could not be linked or would not start (it is then out of the bin).
    void Insert(gst::Element bin, gst::Element source, gst::Pad target, std::function<void(bool)> done);
    // Whether a step is under way or waiting.
    bool Busy() const { return running_.joinable() || !waiting_.empty(); }
    void Finish();

private:
    struct Step {
        std::function<bool()> work;       // on the step's thread
        std::function<void(bool)> done;   // on the receiver's thread
    };
    void Queue(Step step);
    void Next();
    void Ended(unsigned generation, bool ok);

    QPointer<QObject> receiver_;
    std::deque<Step> waiting_;
    std::thread running_;
    std::function<void(bool)> runningDone_;
    // Outcomes of steps begun before the last Finish() are not delivered.
    unsigned generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
