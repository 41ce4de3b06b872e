// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the buffers that pass a pad, from a probe on the streaming thread:
// how many, and how far in time they reach (the latest PTS + duration). The
// live sources here stamp their buffers with the running time, so that is
// how much media went through. A buffer that an earlier probe on the pad
// drops is not counted: on the file writer's inputs, whose own probe drops
// what comes once the file is being ended, the tally is what the writer took.

#include "media/gst/GstPtr.h"
#include <memory>

class PadTally {
public:
    // Counts from now on.
    explicit PadTally(GstPad* pad);

    int Buffers() const;
    // Seconds: the end of the latest timed buffer; 0 before the first one.
    double EndSeconds() const;

    // Takes the probe off the pad.
    ~PadTally();
    PadTally(const PadTally&) = delete;
    PadTally& operator=(const PadTally&) = delete;

    struct Counts;

private:
    gst::Pad pad_;
    unsigned long probe_ = 0;
    std::shared_ptr<Counts> counts_;  // shared with the probe
};
