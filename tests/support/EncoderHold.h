#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// Holds the file writer's video encoder still, as a machine too busy for it
// or a slow disk would: the camera's frames wait in the capture buffer in
// front of it until it is released.

#include "media/gst/GstPtr.h"

class TASFWriter;

class EncoderHold {
public:
    // The writer's filter must exist (the graph is active).
    explicit EncoderHold(TASFWriter& writer);
    ~EncoderHold();
    EncoderHold(const EncoderHold&) = delete;
    EncoderHold& operator=(const EncoderHold&) = delete;
    void Release();

private:
    gst::Pad pad_;
    gulong probe_ = 0;
};
