// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture graph builder bound to one graph's pipeline. RenderStream connects a
// source filter's output, through an optional intermediate filter, to a sink
// filter, inserting what a graph builder would: a splitter (tee) after a
// source so that one device feeds several streams (the device is opened
// once), a decoder for compressed camera formats, a queue on each branch and
// converters where two pins have no format in common. A preview branch never
// holds up the capture branches: its queue drops old frames.
//
// A camera's capture branch gets the capture buffer (CaptureBuffer.h) in
// front of the writer; for a camera sending JPEG it sits before the decoder,
// which then serves every branch. Its preview branch yields to the capture
// buffer (PreviewGate.h). The frames lost on the way to the writer are
// counted: those the device skipped and those the full buffer let go.
//
// A capture stream is ended at its head (StreamEnd.h): the EOS goes in
// behind the frames its capture buffer holds, so that everything captured
// before the end reaches the file.
//
// The elements it inserts live in the graph until ClearGraph or deactivation
// removes them. UI thread only.

#include "base/Guid.h"
#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include <cstdint>
#include <map>
#include <memory>

class IBaseFilter;
class IPin;
class CaptureBuffer;
class DeviceFrameGaps;
class PreviewGate;
class StreamEnd;

// The frames of the cameras' streams so far.
struct CameraFrameCounts {
    std::uint64_t skippedByDevice = 0;  // gaps in the device's frame numbers
    std::uint64_t droppedByBuffer = 0;  // let go by a full capture buffer
    std::uint64_t buffered = 0;         // in the capture buffer now
    std::uint64_t previewHeld = 0;      // held back from the preview
    // Frames that will not reach the file, as of now.
    std::uint64_t Lost() const { return skippedByDevice + droppedByBuffer; }
};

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

    // Any thread may read the counts; the builder must outlive the call.
    CameraFrameCounts CameraFrames() const;

    // Ends every capture stream (the streams rendered with
    // PIN_CATEGORY_CAPTURE) behind what its capture buffer holds, and
    // returns at once; the sources keep running. False when there is none.
    bool EndCaptureStreams();
    // The same for the capture stream of one source's output pad. False when
    // that source has none.
    bool EndCaptureStream(GstPad* sourcePad);

private:
    // What follows one source's output: the tee, and for a camera what
    // watches its frames.
    struct Split {
        gst::Element tee;
        bool decoded = false;  // a JPEG decoder sits before the tee
        std::shared_ptr<DeviceFrameGaps> gaps;
        std::shared_ptr<CaptureBuffer> buffer;  // before the decoder, or on the capture branch
        std::shared_ptr<PreviewGate> gate;
        gst::Pad bufferSink;                    // the capture buffer's input, before the decoder
        std::shared_ptr<StreamEnd> captureEnd;  // the head of the stream to the file
    };

    Split* SplitterFor(IPin& sourcePin, bool video);
    gst::Pad BranchPad(Split& split);
    gst::Element Insert(const char* factory);

    gst::Pipeline pipeline_;
    std::map<GstPad*, Split> splitters_;  // source pad -> what follows it
};
