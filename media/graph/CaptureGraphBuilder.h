// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture graph builder bound to one graph's pipeline. RenderStream connects a
// source filter's output, through an optional intermediate filter, to a sink
// filter, inserting what a graph builder would: a splitter (tee) after a
// source so that one device feeds several streams (the device is opened
// once), a decoder for compressed camera formats (with a queue before it), a
// queue on each branch and converters where two pins have no format in
// common. No branch's quality-of-service events pass the split.
//
// What those queues hold, and what else a recording adds to its streams, is
// not the builder's business: it tells its hooks (StreamHooks.h) as it links.
//
// The elements it inserts live in the graph until ClearGraph or deactivation
// removes them. UI thread only.

#include "base/Guid.h"
#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include <map>
#include <memory>

class IBaseFilter;
class IPin;
class StreamHooks;

class CaptureGraphBuilder {
public:
    // `pipeline`: the graph's pipeline, which the builder holds a reference to.
    explicit CaptureGraphBuilder(GstPipeline* pipeline) : pipeline_(pipeline, gst::AddRef) {}

    // category: PIN_CATEGORY_CAPTURE or PIN_CATEGORY_PREVIEW (nullptr: capture);
    // type: a major type the source pin must carry (nullptr: any).
    // S_OK when the stream is connected; a failure code otherwise, with the
    // graph left as it was before the call.
    HRESULT RenderStream(const Guid* category, const Guid* type, IBaseFilter* source, IBaseFilter* intermediate,
                         IBaseFilter* sink);

    // Who hears of the streams as they are linked (null: nobody). Not owned;
    // it must outlive the renders.
    void SetHooks(StreamHooks* hooks) { hooks_ = hooks; }

    // Forgets the splitters after the graph was cleared.
    void Forget() { splitters_.clear(); }

private:
    // What follows one source's output.
    struct Split {
        gst::Element tee;
        bool decoded = false;  // a JPEG decoder sits before the tee
    };

    Split* SplitterFor(IPin& sourcePin, bool video);
    gst::Pad BranchPad(Split& split);
    gst::Element Insert(const char* factory);

    gst::Pipeline pipeline_;
    std::map<GstPad*, Split> splitters_;  // source pad -> what follows it
    StreamHooks* hooks_ = nullptr;
};
