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
// (only an unfinished recording is cut at its first damaged packet).

#include <QString>

struct AsfRepairResult {
    bool ok = false;        // the file is whole: repaired now, or it was already
    bool changed = false;   // the file was written to
    double seconds = 0;     // the recorded time: play duration less preroll
    quint64 packets = 0;    // data packets in the file
    QString error;          // why the file could not be repaired (ok is false)
};

AsfRepairResult RepairAsfFile(const QString& path);
