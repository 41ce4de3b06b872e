// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a buffer came out of its device, carried with the buffer: the writer's
// keep-alive places a microphone's sound by it after a silence, and keeps the
// sound in step with it, however long the sound then waited in the queues
// between the device and the encoder (a busy machine, an encoder that fell
// behind). The stamp is a GstReferenceTimestampMeta of its own caps, which
// audioconvert and audioresample carry on.
//
// Threads: the probe runs on the device's streaming thread; Of() on any.

#include <gst/gst.h>

namespace ArrivalStamp {

// Stamps every buffer that leaves `pad` (a device's output) with the running
// time of its pipeline then. The probe lives as long as the pad.
void Install(GstPad* pad);

// When `buffer` left its device, in running time; NONE when unstamped.
GstClockTime Of(GstBuffer* buffer);

}  // namespace ArrivalStamp
