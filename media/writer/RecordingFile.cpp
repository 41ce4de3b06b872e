// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/RecordingFile.h"
#include "base/ErrnoText.h"
#include "base/LogCategories.h"
#include "media/graph/MediaError.h"
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
HRESULT CodeOfErrno(int err)
{
    switch (err) {
    case ENOENT:
        return HR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return HR_DISK_FULL;
    default:
        return HR_ACCESS_DENIED;
    }
}
}  // namespace

std::unique_ptr<RecordingFile> RecordingFile::Create(const QString& path, HRESULT* code, QString* error)
{
    const QByteArray local = QFile::encodeName(path);
    // Not emptied here: the file may be another recording's, and a start
    // that fails is to leave a file that existed as it was. The first write
    // empties it (DiskGuard).
    // Open for reading too: the file is repaired through the same descriptor
    // when the recording ends (asffile/AsfRepair.h).
    bool created = true;
    int fd = ::open(local.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(local.constData(), O_RDWR | O_CLOEXEC);
    }
    auto fail = [&](HRESULT hr, const QString& why) {
        if (code)
            *code = hr;
        if (error)
            *error = why;
        return nullptr;
    };
    // The user reads the phrase for the system's error; its own words go to the log.
    auto logged = [&path](const char* what, int err) {
        qCWarning(lcWriter).noquote() << QStringLiteral("%1: %2: %3").arg(path, QString::fromUtf8(what),
                                                                          QString::fromLocal8Bit(std::strerror(err)));
    };
    if (fd < 0) {
        const int err = errno;
        logged("cannot open for writing", err);
        return fail(CodeOfErrno(err), QStringLiteral("ファイルを書き込み用に開けません: %1 (%2)").arg(path, ErrnoText(err)));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return fail(HR_SHARING_VIOLATION,
                        QStringLiteral("このファイルには別の録画が書き込んでいます: %1").arg(path));
        logged("cannot lock", err);
        return fail(HR_ACCESS_DENIED, QStringLiteral("ファイルをロックできません: %1 (%2)").arg(path, ErrnoText(err)));
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(fd, path, created));
}

std::unique_ptr<RecordingFile> RecordingFile::CreateNew(const QString& path, int* err)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (err)
            *err = errno;
        if (fd >= 0) {
            ::unlink(QFile::encodeName(path).constData());
            ::close(fd);
        }
        return nullptr;
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(fd, path, true));
}

RecordingFile::Whereabouts RecordingFile::Look(QString* movedTo) const
{
    struct stat held {}, named {};
    if (::fstat(fd_, &held) != 0)
        return Whereabouts::AtPath;  // nothing to tell by
    if (::stat(QFile::encodeName(path_).constData(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        return Whereabouts::AtPath;
    if (held.st_nlink == 0)
        return Whereabouts::Gone;
    // The kernel keeps the path of an open file up to date through renames.
    char target[PATH_MAX];
    const QByteArray proc = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd_);
    const ssize_t n = ::readlink(proc.constData(), target, sizeof target);
    const QString link = n > 0 && size_t(n) < sizeof target ? QFile::decodeName(QByteArray(target, int(n))) : QString();
    if (!link.isEmpty() && ::stat(QFile::encodeName(link).constData(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
        if (movedTo)
            *movedTo = link;
        return Whereabouts::Moved;
    }
    // Linked somewhere this process cannot name: nowhere the user would look.
    return Whereabouts::Gone;
}

void RecordingFile::MovedTo(const QString& path, bool created)
{
    path_ = path;
    if (created)
        created_ = true;
}

RecordingFile::~RecordingFile()
{
    struct stat st {};
    if (created_ && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(QFile::encodeName(path_).constData());  // still under the lock
    ::close(fd_);  // releases the lock
}
