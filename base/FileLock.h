#pragma once
// An advisory lock (flock) on a file, held while the object lives. A
// recording holds it on the file it writes; whoever would repair a file
// takes it first, so that a file that is still being recorded, by this
// program or another, is left alone.

#include <QString>

class FileLock {
public:
    // Tries to take the exclusive lock on `path`, without waiting.
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }
    // Someone else holds the lock (a recording writes the file).
    bool Busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};
