// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An advisory lock (flock) on a regular file, held while the object lives,
// on the one descriptor that whoever holds it then reads and writes the file
// through. A recording holds such a lock on the file it writes; whoever
// would repair a file takes it first, so that a file that is still being
// recorded, by this program or another, is left alone.
//
// Only a regular file is opened: a FIFO, a device node, a socket or a
// directory is refused from its metadata, before any open that could block
// or act on a device, and the descriptor is checked to be the very file that
// was looked at (a path swapped in between is refused too). The descriptor
// is opened for reading and writing, or for reading only where writing is
// not allowed.

#include <QString>

class FileLock {
public:
    // Whether the path may lead through a symbolic link.
    enum class Links { Follow, Refuse };
    // Why a file was not locked.
    enum class Refusal {
        None,        // locked, or Busy()
        Missing,     // nothing at the path
        NotRegular,  // a directory, FIFO, device node or socket
        ThroughLink, // a symbolic link on the way (Links::Refuse)
        Unreadable,  // the system refused to open it (permissions, ...)
    };

    // Tries to take the exclusive lock on `path`, without waiting.
    explicit FileLock(const QString& path, Links links = Links::Follow);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Someone else holds the lock (a recording writes the file).
    bool Busy() const { return busy_; }
    // The locked file's descriptor (-1 unless Held()); it stays the lock's.
    int Descriptor() const { return fd_; }
    // Why the file was not locked, and the same in words (English, with the
    // system's reason) for the log.
    Refusal Why() const { return why_; }
    const QString& Error() const { return error_; }

private:
    void Open(const QString& path, Links links);
    void Refuse(Refusal why, const QString& error);
    int fd_ = -1;
    bool busy_ = false;
    Refusal why_ = Refusal::None;
    QString error_;
};
