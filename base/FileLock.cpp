// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/FileLock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QString SystemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// open() that never blocks on a FIFO, never makes a device the controlling
// terminal, and with Links::Refuse follows no symbolic link anywhere on the
// path (openat2's RESOLVE_NO_SYMLINKS; on a kernel without it, none in the
// last component, the earlier ones having been checked by the caller).
int OpenWithoutWaiting(const QByteArray& path, int access, FileLock::Links links)
{
    const int flags = access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == FileLock::Links::Follow)
        return ::open(path.constData(), flags);
    open_how how{};
    how.flags = quint64(flags | O_NOFOLLOW);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    return ::open(path.constData(), flags | O_NOFOLLOW);
}

}  // namespace

FileLock::FileLock(const QString& path, Links links)
{
    Open(path, links);
}

void FileLock::Open(const QString& path, Links links)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat seen {};
    const int looked = links == Links::Follow ? ::stat(local.constData(), &seen) : ::lstat(local.constData(), &seen);
    if (looked != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return Refuse(Refusal::Missing, QStringLiteral("no such file"));
        return Refuse(Refusal::Unreadable, QStringLiteral("cannot read the file: %1").arg(SystemError(err)));
    }
    if (S_ISLNK(seen.st_mode))
        return Refuse(Refusal::ThroughLink, QStringLiteral("the path is a symbolic link"));
    if (!S_ISREG(seen.st_mode))
        return Refuse(Refusal::NotRegular, QStringLiteral("not a regular file: %1").arg(KindOf(seen.st_mode)));
    if (links == Links::Refuse && (QDir::isRelativePath(path) || QFileInfo(path).canonicalFilePath() != path))
        return Refuse(Refusal::ThroughLink, QStringLiteral("the path leads through a symbolic link"));

    int fd = OpenWithoutWaiting(local, O_RDWR, links);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
        fd = OpenWithoutWaiting(local, O_RDONLY, links);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return Refuse(Refusal::ThroughLink, QStringLiteral("the path leads through a symbolic link"));
        if (err == ENOENT)
            return Refuse(Refusal::Missing, QStringLiteral("no such file"));
        return Refuse(Refusal::Unreadable, QStringLiteral("cannot read the file: %1").arg(SystemError(err)));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        ::close(fd);
        return Refuse(Refusal::NotRegular, QStringLiteral("the path was replaced while it was opened"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
    }
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
        busy_ = true;
        error_ = QStringLiteral("a recording is being written into it");
        return;
    }
    Refuse(Refusal::Unreadable, QStringLiteral("cannot lock the file: %1").arg(SystemError(err)));
}

void FileLock::Refuse(Refusal why, const QString& error)
{
    why_ = why;
    error_ = error;
}

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(other.fd_), busy_(other.busy_), why_(other.why_), error_(std::move(other.error_))
{
    other.fd_ = -1;
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}
