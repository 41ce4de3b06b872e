// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video bitrate the program asks for, from the quality slider and the
// camera's frame size.

#include <cstdint>

// bitrate = ((quality - 6) / 8 + 0.87) * (w * h), where 8 and 0.87 are
// single-precision constants (0.87f is 0.870000004768371582031250). The
// area w * h wraps like a 32-bit int; the product is taken in extended
// precision and truncated toward zero, and the low 32 bits of the result are
// read as a signed number. So 640x480 at quality 6 gives 267264, 176x144 at
// quality 6 gives 22049 (not 22050), and a negative height (a top-down
// format) gives a negative bitrate. Any quality is accepted (the slider
// gives 1..20). Pure; any thread.
int32_t VideoBitrate(int quality, int32_t w, int32_t h);
