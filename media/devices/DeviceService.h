// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The daemons that GStreamer's PipeWire and PulseAudio device providers
// speak to, and whether a provider still speaks to the daemon that runs now.
//
// Neither provider notices its daemon going away (GStreamer 1.22, PipeWire
// 0.3.65): it keeps listing what it last saw, reports nothing more, and the
// PipeWire provider's dead connection is shared by every pipewiresrc made
// later with the same descriptor, whose start then waits 30 s for an answer
// that never comes. So the device watch gives each PipeWire provider a
// connection of its own making, and watches it: the daemon's end hangs up.
// A PulseAudio provider is told by its daemon's socket: a daemon started
// again listens on a new one.
//
// Socket paths as the daemons' own clients find them: PIPEWIRE_REMOTE and
// PIPEWIRE_RUNTIME_DIR or XDG_RUNTIME_DIR; PULSE_SERVER (a "unix:" path),
// PULSE_RUNTIME_PATH or XDG_RUNTIME_DIR/pulse. Nothing here blocks: a
// connection to a Unix socket is taken or refused at once.
//
// Pure functions on descriptors and paths; any thread.

#include <QString>
#include <sys/types.h>

namespace DeviceService {

// The path of the PipeWire daemon's socket, or empty.
QString PipeWireSocket();
// The path of the PulseAudio server's socket, or empty (a server that is
// not on a local socket cannot be watched).
QString PulseSocket();

// A new connection to the socket at path (close-on-exec), or -1 when
// nothing listens there.
int Connect(const QString& path);
// Whether something listens on the socket at path now.
bool Answers(const QString& path);
// Whether the peer of a connected socket has hung up (its daemon ended).
bool HungUp(int fd);

// Which socket file a path names: a daemon started again binds a new one.
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
    bool operator==(const SocketFile& o) const { return exists == o.exists && device == o.device && inode == o.inode; }
    bool operator!=(const SocketFile& o) const { return !(*this == o); }
};
SocketFile FileOf(const QString& path);

}  // namespace DeviceService
