// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the tests and the benchmark only: a look inside a recording session,
// at what its face does not show. It tells whether the graph is active and
// running, and hands out the graph, the two device filters and the file
// writer, so that a test can watch their pads or hold the encoder. The
// program itself never uses it. UI thread only, like the session.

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

private:
    RecordingSession& session_;
};
