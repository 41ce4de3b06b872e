// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps a recording's file from filling its disk. A probe on the file sink's
// input (the muxer's streaming thread) looks at every write before it is
// made: when the write would leave less than kReserveBytes free on the file's
// file system, or would take the file past the process's file-size limit,
// the recording's writes stop at once and the sink posts a resource error
// NO_SPACE_LEFT on the bus. The reserve keeps room for what finishing the
// file writes afterwards (its header in place, its index at the end). Writes
// are also synced to the disk about once a second, so a power cut takes no
// more than the last second with it. A file that existed is emptied when the
// first write comes, not before: a start that fails leaves it as it was.

#include <gst/gst.h>
#include <memory>

class DiskGuard {
public:
    static constexpr gint64 kReserveBytes = 512 * 1024;
    // What a recording needs beyond the reserve to begin: its header and
    // its first packets.
    static constexpr gint64 kStartBytes = 64 * 1024;

    // Whether the file `fd` has room to begin a recording (kStartBytes
    // beyond the reserve, within the file-size limit): a start without it
    // is refused before anything is written.
    static bool RoomToStart(int fd);

    // Watches the writes that reach `sinkPad` (the fdsink's). Until a file
    // is given, nothing is written: the sink's own default would be the
    // program's standard output.
    static std::unique_ptr<DiskGuard> Install(GstPad* sinkPad);
    // The descriptor the sink writes into (-1: none); clears Full(). Only
    // while no buffer flows (the sink stopped).
    void Watch(int fd);
    ~DiskGuard();
    DiskGuard(const DiskGuard&) = delete;
    DiskGuard& operator=(const DiskGuard&) = delete;

    // The recording's writes have been stopped for want of space.
    bool Full() const;

private:
    struct State;  // shared with the probe
    DiskGuard(GstPad* sinkPad, std::shared_ptr<State> state);
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    GstPad* pad_;  // owned reference
    gulong probe_ = 0;
    std::shared_ptr<State> state_;
};
