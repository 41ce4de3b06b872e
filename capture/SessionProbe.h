// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the tests and the benchmark only: a look inside a recording session,
// at what its face does not show. It tells whether the graph is active and
// running, shows the device and format lists as they stand, and hands out
// the graph, the two device filters and the file writer, so that a test can
// watch their pads or hold the encoder. The program itself never uses it.
// UI thread only, like the session.

#include "capture/RecordingSession.h"

class SessionProbe {
public:
    explicit SessionProbe(RecordingSession& session) : session_(session) {}

    bool GraphActive() const;
    bool GraphRunning() const;
    TFilterGraph& Graph() const { return *session_.FilterGraph1; }
    TFilter& Camera() const { return *session_.VideoFilter; }
    TFilter& Microphone() const { return *session_.AudioFilter; }
    TASFWriter& Writer() const { return *session_.ASFWriter1; }
    // The lists (null when freed).
    const TSysDevEnum* Cameras() const { return session_.videoDevices_.get(); }
    const TSysDevEnum* Microphones() const { return session_.audioDevices_.get(); }
    const TEnumMediaType* CameraFormats() const { return session_.videoMediaTypes_.get(); }
    const TEnumMediaType* MicrophoneFormats() const { return session_.audioMediaTypes_.get(); }

private:
    RecordingSession& session_;
};
