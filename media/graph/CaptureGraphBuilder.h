#pragma once
// The capture graph builder bound to one graph's pipeline. RenderStream connects a
// source filter's output, through an optional intermediate filter, to a sink
// filter, inserting what a graph builder would: a splitter (tee) after a
// source so that one device feeds several streams (the device is opened
// once), a decoder for compressed camera formats, a queue on each branch and
// converters where two pins have no format in common. A preview branch never
// holds up the capture branches: its queue drops old frames.
//
// The elements it inserts live in the graph until ClearGraph or deactivation
// removes them. UI thread only.

#include "base/Guid.h"
#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include <map>

class IBaseFilter;
class IPin;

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

    // Forgets the splitters after the graph was cleared.
    void Forget() { splitters_.clear(); }

private:
    gst::Pad SplitterPad(IPin& sourcePin, bool video);
    gst::Element Insert(const char* factory);

    gst::Pipeline pipeline_;
    std::map<GstPad*, gst::Element> splitters_;  // source pad -> its tee
};
