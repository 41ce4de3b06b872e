// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrovamicsrc: the test microphone, a live audio source that behaves like
// a capture driver.
//
// - Formats: see DeviceCaps.h (S16LE 44100 Hz stereo first; U8, S24LE 96000 Hz
//   stereo and F32LE 48000 Hz 5.1 too).
// - Buffers of 10 ms: buffer k holds samples k*rate/100 .. (k+1)*rate/100 - 1
//   (rounded down), so sizes vary by a sample at rates like 22050.
// - Timing (LivePacer): PTS = running time of the buffer's first sample =
//   start + samples/rate, sample-accurate without drift; OFFSET/OFFSET_END =
//   sample counts. A buffer is pushed when its last sample is captured; the
//   LATENCY query answers live, min 10 ms. Nothing is produced while the
//   pipeline is not PLAYING. After a stall of more than a second the lost
//   buffers are skipped as in CameraSrc.h (DISCONT, OFFSET jumps, PTS stays
//   start + OFFSET/rate).
// - Signal: ToneSignal.h (1 kHz tone in the first 100 ms of each second of
//   running time, digital silence otherwise).
// - Properties: is-live (TRUE by default; FALSE produces buffers as fast as
//   downstream takes them, starting at PTS 0), mute (FALSE by default; TRUE
//   sends digital silence, as a muted input does, from the next buffer on:
//   it may change while the microphone runs), num-buffers from GstBaseSrc.
//
// Threads: as CameraSrc.h.

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_mic_src_get_type(void);
#define KX_TYPE_MIC_SRC (kx_mic_src_get_type())

G_END_DECLS
