// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sound made up for a test, sent through a real pad: blocks of 32-bit float
// samples pushed by an appsrc into a fakesink, with a sound level meter
// (media/writer/SoundLevelMeter.h) on the appsrc's output.

#include "media/writer/SoundLevelMeter.h"
#include <memory>
#include <vector>

// One block: `frames` frames of `channels` channels of a 1 kHz sine at
// `amplitude` (fraction of full scale); amplitude 0 is digital silence.
std::vector<float> SineBlock(int channels, int rate, std::size_t frames, double amplitude);

// Sends the blocks (interleaved, `channels` channels at `rate`) through a
// pad measured by a new meter, to the end of the stream; the meter.
std::shared_ptr<SoundLevelMeter> MeasuredSound(const std::vector<std::vector<float>>& blocks, int channels, int rate);
