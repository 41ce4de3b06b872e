// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Repairs an ASF recording in place so that players see its whole length and
// can seek in it.
//
// A recording that ended without the muxer's EOS (the program was killed,
// the machine lost power) has a header whose file size, packet count and
// durations were never filled in, a Data object of the wrong size, perhaps a
// torn last packet and no index. RepairAsfFile keeps the packets that parse,
// one after the other from the first (the file is cut after the last of
// them), fills the header in from them as asfmux does at the end of a
// recording (durations from the latest presentation time plus that object's
// duration, preroll kept, seekable instead of broadcast) and appends a new
// Simple Index for each video stream the header declares.
//
// A finished file costs little: when its header's counts agree with its size
// only the last packets and the index are read. Its play and send durations
// are raised when they fall short of the packets (asfmux sums the buffers'
// durations, so a file whose timestamps jump ends later than its header
// says); a missing or incomplete index is rebuilt.
//
// A file that is not ASF, or has no whole data packet, is left as it was; so
// is a finished file with a damaged packet among those its header counts
// (only an unfinished recording is cut at its first damaged packet), and a
// file that would lose more than kMaxCutBytes from its end.
//
// Whatever the file holds, the repair reads it a megabyte at a time and
// keeps in memory what the index needs (AsfScan.h), checks every size it
// reads against the file's before it uses it, and writes nothing but the
// new index and the header's fields, through the one descriptor it was
// given; before its first write it makes sure that the path still names that
// file, and reserves the room the index needs (a full disk then leaves the
// file as it was). The header is written last: a repair cut short leaves an
// unfinished recording that the next repair mends.

#include <QString>
#include <functional>

// The most a repair cuts off a file's end: a torn packet and an index are far
// less; a file with more after its last whole packet is no unfinished
// recording of this program's.
constexpr qint64 kMaxCutBytes = 64 * 1024 * 1024;

// Why a file was not repaired.
enum class AsfRepairFailure {
    None,
    Content,   // not ASF, damaged, or not a file this program repairs
    Open,      // missing, not a regular file, not readable, or locked by a recording
    Write,     // the system refused a write (the text says why)
    DiskFull,  // no room for the index; the file is as it was
    Replaced,  // the path no longer names the file that was opened
};

struct AsfRepairResult {
    bool ok = false;        // the file is whole: repaired now, or it was already
    bool changed = false;   // the file was written to
    double seconds = 0;     // the recorded time: play duration less preroll
    quint64 packets = 0;    // data packets in the file
    QString error;          // why the file could not be repaired (ok is false), in English
    AsfRepairFailure failure = AsfRepairFailure::None;
    // Where every data packet was read (a file rebuilt from its packets, or
    // one that could not be written after they were read): the video frames
    // they hold whole, and whether the file is nothing but whole packets
    // after its header, so that a reader plays it to its end (without a
    // duration and an index when ok is false). Then `seconds` and `packets`
    // tell what the packets hold even when ok is false.
    bool packetsRead = false;
    quint64 videoFrames = 0;
    bool playsThrough = false;
};

// Repairs the regular file `path` names through `fd`, its descriptor, open
// for reading (and for writing where the file may be changed) and locked by
// the caller, which keeps it. `beforeWriting` runs just before the path is
// checked for the last time ahead of the first write.
AsfRepairResult RepairAsfFile(int fd, const QString& path, const std::function<void()>& beforeWriting = {});

// The same on the file at `path`, which it opens and locks itself (FileLock):
// anything but a regular file, and a file a recording holds, is refused.
AsfRepairResult RepairAsfFile(const QString& path);
