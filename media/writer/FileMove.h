// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Moves a recording's file into another one while it is being written, for
// a file that lost its name (deleted, its folder removed): its bytes are
// still readable through the descriptor the file sink writes into, until
// that is closed.
//
// What the file holds is copied on a thread of the move's own while the
// sink goes on writing. Then, between two of the sink's writes (a probe on
// its pad, on the muxer's streaming thread), the bytes written meanwhile
// follow, and the new file takes the old one's place under the same
// descriptor number (dup2), at the same offset: the sink writes on into
// "its" descriptor and never notices. Writes that went back into bytes
// already copied (the header's rewrite) are copied again.
//
// Threads: Begin, Now, Complete and the destructor are for the owner's
// thread; the probe shares the move's state, so the object may go at any
// time (a move that is not done leaves the descriptor as it was).

#include <gst/gst.h>
#include <memory>
#include <thread>

class FileMove {
public:
    enum class State { Copying, Done, Failed };

    // Starts moving what descriptor `fd` holds into `to`, an empty file open
    // for reading and writing that the caller keeps open until the move is
    // over. `fd` is what the element of `sinkPad` writes into.
    static std::unique_ptr<FileMove> Begin(GstPad* sinkPad, int fd, int to);
    ~FileMove();
    FileMove(const FileMove&) = delete;
    FileMove& operator=(const FileMove&) = delete;

    State Now() const;
    // Why the move failed (errno).
    int Error() const;
    // Completes the move here and now: only while no buffer flows into the
    // sink (its pipeline stopped). Waits for the copy.
    State Complete();

    struct Shared;  // with the probe and the copying thread

private:
    FileMove(GstPad* sinkPad, std::shared_ptr<Shared> shared);

    GstPad* pad_;  // owned reference
    gulong probe_ = 0;
    std::shared_ptr<Shared> shared_;
    std::thread copier_;
};
