// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a graph builder tells about the streams it links, so that whoever
// records can add what a recording needs (buffers, gates, counters, a way to
// end a stream) without the builder knowing why. The builder calls in the
// order below, on the thread that renders (the UI thread).

#include <gst/gst.h>

class StreamHooks {
public:
    // One branch from a device's split to a sink.
    struct Branch {
        GstPad* devicePad = nullptr;  // the device's output the stream comes from
        bool video = false;
        bool preview = false;        // the preview stream; otherwise a capture stream
        bool afterDecoder = false;   // a compressed camera, decoded once before the split
        GstPad* splitPad = nullptr;  // the split's output the branch begins at
        GstElement* queue = nullptr; // the branch's own queue, right after the split
    };

    virtual ~StreamHooks() = default;

    // A compressed camera's frames pass `queue` on their way to the decoder
    // that serves every branch; nothing is linked yet.
    virtual void CompressedFramesQueue(GstPad* devicePad, GstElement* queue) = 0;
    // A device's output is split; frames of a camera can be watched at devicePad.
    virtual void SplitMade(GstPad* devicePad, bool video) = 0;
    // A branch's queue exists and is not linked yet: what it holds is the
    // hooks' to say.
    virtual void BranchQueue(const Branch& branch) = 0;
    // The branch is linked through to its sink. Not called for a branch
    // that failed: what BranchQueue prepared for it is then dropped.
    virtual void BranchLinked(const Branch& branch) = 0;
};
