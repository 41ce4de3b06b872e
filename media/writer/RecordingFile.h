// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file a recording is written into, opened by the writer itself so that
// it can be locked, synced and watched for space while the muxer writes it.
//
// Opening takes an advisory lock (flock) on the file: a
// second recording into a file that another recording, in this process or
// another, still writes is refused and the other recording's file is left
// as it is. The lock and the descriptor go with the object, and so does a
// file it created that is still empty (a start that failed leaves nothing).

#include "base/HResult.h"
#include <QString>
#include <memory>

class RecordingFile {
public:
    // The file created, or opened, and locked; null on failure with *code
    // (HR_PATH_NOT_FOUND, HR_ACCESS_DENIED, HR_SHARING_VIOLATION, ...) and
    // *error the reason in the user's words, naming the file (the system's
    // own words are logged).
    static std::unique_ptr<RecordingFile> Create(const QString& path, HRESULT* code, QString* error);
    ~RecordingFile();
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // A new file at `path`, made here: a file that is there already is
    // refused (EEXIST), never opened. Null with *err (errno) on failure.
    static std::unique_ptr<RecordingFile> CreateNew(const QString& path, int* err);

    int Descriptor() const { return fd_; }
    // Where the file is, as far as this object knows (see Look()).
    const QString& Path() const { return path_; }

    // Where the file is now, told by its descriptor: still at Path(); at
    // another path (renamed, or moved within its file system: *movedTo); or
    // in no folder any more (deleted, its folder removed, its name given to
    // another file). What was written stays readable through the descriptor
    // until it is closed.
    enum class Whereabouts { AtPath, Moved, Gone };
    Whereabouts Look(QString* movedTo) const;
    // The file is at `path` now: it was moved there, or (`created`) its bytes
    // were moved into a new file there, which the descriptor now holds.
    void MovedTo(const QString& path, bool created);

private:
    RecordingFile(int fd, QString path, bool created) : fd_(fd), path_(std::move(path)), created_(created) {}
    int fd_ = -1;
    QString path_;
    bool created_ = false;  // the file did not exist before
};
