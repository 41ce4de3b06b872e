// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recording adds to the streams the graph builder links, and why:
//
// - A camera's stream to the file passes its capture buffer (CaptureBuffer.h,
//   up to 10 s or a bounded amount of memory), so that the encoder may fall
//   behind without the file losing a frame. A camera sending JPEG is
//   buffered before its decoder (the compressed frames are small); a raw
//   camera at its capture branch's queue.
// - The preview never holds up the file: its queue keeps the two latest
//   frames and drops older ones, and it yields to the capture buffer while
//   that fills (PreviewGate.h).
// - Behind a shared decoder the capture branch's queue holds a few frames
//   only: the capture buffer sits before the decoder.
// - The camera's frames are counted where the device hands them over
//   (DeviceFrameGaps.h), and with those the full buffer let go they make the
//   frames lost.
// - A capture stream ends at its head (StreamEnd.h): the end goes in behind
//   the frames its capture buffer holds, so that everything captured before
//   a stop reaches the file.
//
// - A microphone's sound is stamped where the device hands it over
//   (media/writer/ArrivalStamp.h): the writer's keep-alive keeps the sound in
//   step with the clock by when it came, not by when it left the queues.
//
// Whether a device still sends is watched before the encoders, in the
// writer's keep-alive (media/writer/KeepAlive.h); the session tells it.
//
// One policy serves one recording's graph. UI thread, but for the counts,
// which any thread may read while the policy lives.

#include "capture/CameraFrameCounts.h"
#include "media/graph/StreamHooks.h"
#include "media/gst/GstPtr.h"
#include <cstdint>
#include <map>
#include <memory>

class CaptureBuffer;
class DeviceFrameGaps;
class PreviewGate;
class StreamEnd;

class RecordingPolicy : public StreamHooks {
public:
    // The preview's queue: its latest frames, older ones dropped.
    static constexpr unsigned kPreviewFrames = 2;
    // A camera's capture branch behind a shared decoder.
    static constexpr unsigned kDecodedCaptureFrames = 3;

    RecordingPolicy();
    ~RecordingPolicy() override;
    RecordingPolicy(const RecordingPolicy&) = delete;
    RecordingPolicy& operator=(const RecordingPolicy&) = delete;

    CameraFrameCounts CameraFrames() const;
    // Ends every capture stream behind what its capture buffer holds, and
    // returns at once; the devices keep running. False when there is none.
    bool EndCaptureStreams();
    // The same for the capture stream of one device's output. False when
    // that device has none.
    bool EndCaptureStream(GstPad* devicePad);

    void CompressedFramesQueue(GstPad* devicePad, GstElement* queue) override;
    void SplitMade(GstPad* devicePad, bool video) override;
    void BranchQueue(const Branch& branch) override;
    void BranchLinked(const Branch& branch) override;

private:
    // What watches one device's streams.
    struct Device {
        std::shared_ptr<DeviceFrameGaps> gaps;
        std::shared_ptr<CaptureBuffer> buffer;  // before the decoder, or on the capture branch
        std::shared_ptr<PreviewGate> gate;
        gst::Pad bufferSink;                    // the capture buffer's input, before the decoder
        std::shared_ptr<StreamEnd> captureEnd;  // the head of the stream to the file
    };

    std::map<GstPad*, Device> devices_;
    std::shared_ptr<CaptureBuffer> pending_;  // made for the branch being linked
};
