#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// "kxkeepalive": keeps one stream of a live recording going while its device
// sends nothing, so that the file goes on with the other stream.
//
// The ASF muxer interleaves its streams by time and waits for data on every
// input: a camera that hangs (a frozen driver, a PipeWire node whose process
// stopped) would hold up the sound, and a hung microphone the picture, until
// the queues in front of the muxer overflow and what the working device
// records is lost. Placed right before an encoder, this element watches
// its input by the clock. Once nothing has arrived for `timeout` (before the
// first buffer: `first-timeout`, since devices take a moment to start), it
// fills the stream in on the running clock, staying `lag` behind it:
//  - video: the last picture again, flagged GST_BUFFER_FLAG_GAP (the WMV2
//    encoder codes it as a repeated picture, a few bytes), at the stream's
//    frame rate, two frames at a time (the encoder's repeated pictures come
//    in pairs); a black picture while no frame has come yet;
//  - sound: silence.
// When the device comes back its data goes on after the filled stretch, at
// its own times: a frame whose time was filled in already is dropped (and
// counted late); sound joins the silence without a hole or an overlap.
// Sound the device lost on its way (its next block stamped 20 ms or more
// after the last one ended) leaves no hole either: it is filled with silence
// that does not count as a silence of the device.
// Sound whose own times ran on through the silence is placed by when it came
// out of the device (ArrivalStamp.h; else when it came here), and from then
// on kept in step with that: placed no later than it came, and moved on when
// all through a second it comes 80 ms later than it used to (cycles the
// device lost while it counts its samples on), the hole filled with silence
// that does not count as a silence of the device; so is a hole that the
// sound's own times leave. A buffer that came out of the device a timeout or
// more after the one before it, and after where the sound sent ends, ends a
// silence of its own, filled in as the element's thread would have (the
// whole program was stopped, and the sound ran first once it went on). At
// the end of the stream (EOS) during a silence the stretch is filled up to
// the clock, so both streams cover the whole recording. A new stream start
// after data went out (the device's source was replaced when it came back)
// places the sound afresh by when it came out of the device, and by the new
// source's own times from there, kept in step with the clock from then on:
// what it stamps behind the filled stretch at first is dropped, for at most
// 200 ms (then it is placed by the clock).
//
// A camera hands over the frames it captured before the recording began
// with the recording's start as their time: only the newest of them is kept
// as the first picture (the first frame waits for the next one to tell).
//
// Output: one TIME segment from 0, with every time as running time.
//
//   sink, src: video/x-raw or audio/x-raw (the writer gives it I420 and F32LE)
//
// Properties:
//   timeout        uint64, ns: silence that starts a filled stretch (kTimeout)
//   first-timeout  uint64, ns: the same before the first buffer (kFirstTimeout)
//   lag            uint64, ns: how far behind the clock the filling stays
//                  (kLag), so that a device coming back never finds its
//                  time filled in already
//   caps           GstCaps: the format to fill in while the device has not
//                  told its own (fixed raw caps)
//   max-framerate  fraction: a camera faster than this (or of unknown rate)
//                  is brought down to it, one frame a period of it counted
//                  from the first frame, and its caps say so; a camera at or
//                  below it keeps every frame, however its times jitter
//                  (0/1, the default: no limit)
//   absent         boolean: the device is known to be gone (its cable
//                  pulled): the stream is filled in from the next look,
//                  without waiting for `timeout`; the device's next buffer
//                  clears it
//
// Threads: the sink pad's streaming thread, and a thread of the element's own
// that fills in (from PAUSED to READY). Pushes downstream are serialized, so
// the two never interleave. Figures() may be called from any thread.

#include <gst/gst.h>

#include <cstdint>

namespace KeepAlive {

constexpr const char* kFactoryName = "kxkeepalive";

// When a device counts as silent. Real devices pause for a few frames now
// and then: a webcam in low light stretches its exposure to 1/5 s and
// more, USB glitches lose a frame or three, a microphone hands over sound
// every 10-50 ms. A second without anything is well past all of that (five
// frame periods of a webcam at its slowest usual rate), and still says a
// hang within 2 s. A camera whose own rate is slower gets four of its frame
// periods. Devices take a while to start (a webcam's first frame comes 0.2
// to 1.5 s after it was asked to stream, while its exposure settles), so
// the first buffer gets longer.
constexpr GstClockTime kTimeout = GST_SECOND;
constexpr GstClockTime kFramesOfTimeout = 4;
constexpr GstClockTime kFirstTimeout = 2 * GST_SECOND;
// How far behind the clock the filling stays: a device coming back hands
// over frames it captured up to a few graph cycles ago.
constexpr GstClockTime kLag = 500 * GST_MSECOND;

// Registers the element with GStreamer, once per process.
bool Register();

// What the element has done since it last went to PAUSED.
struct Figures {
    bool started = false;           // the device's first buffer has come
    bool silent = false;            // the stream is being filled in now
    std::uint64_t silences = 0;     // stretches filled in
    std::uint64_t resumes = 0;      // of those, the ones the device's data ended
    GstClockTime filled = 0;        // stream time filled in, in all
    std::uint64_t filledFrames = 0; // video frames filled in
    std::uint64_t late = 0;         // frames dropped because their time was filled in
    std::uint64_t superseded = 0;   // frames from before the start that a newer one replaced
};
// The element's figures; all zero for an element that is not a kxkeepalive.
Figures FiguresOf(GstElement* element);

}  // namespace KeepAlive
