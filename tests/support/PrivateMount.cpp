// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PrivateMount.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {
QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Runs a tool; empty when it succeeded, else what it said.
QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
        return QStringLiteral("%1: %2").arg(program, said.isEmpty() ? process.errorString() : said);
    }
    return {};
}
}  // namespace

PrivateMount::PrivateMount(Kind kind, const QString& folder, qint64 bytes) : folder_(folder)
{
    if (unshare(CLONE_NEWNS) != 0) {
        error_ = SystemError("unshare(CLONE_NEWNS)");
        return;
    }
    // Mounts made here stay here (in a chroot whose root is no mount point
    // this fails: the namespace cannot be made private).
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error_ = SystemError("making / private");
        return;
    }
    const QByteArray at = QFile::encodeName(folder);
    if (kind == Kind::Tmpfs) {
        const QByteArray options = QStringLiteral("size=%1").arg(bytes).toLatin1();
        if (mount("tmpfs", at.constData(), "tmpfs", 0, options.constData()) != 0) {
            error_ = SystemError("mounting a tmpfs");
            return;
        }
        mounted_ = true;
        return;
    }
    image_ = QFileInfo(folder).absoluteFilePath() + QStringLiteral(".img");
    QFile image(image_);
    if (!image.open(QIODevice::WriteOnly) || !image.resize(bytes)) {
        error_ = QStringLiteral("making the image: %1").arg(image.errorString());
        return;
    }
    image.close();
    error_ = Run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image_});
    if (error_.isEmpty())
        error_ = Run(QStringLiteral("mount"),
                     {QStringLiteral("-o"), QStringLiteral("loop,errors=remount-ro"), image_, folder});
    mounted_ = error_.isEmpty();
}

PrivateMount::~PrivateMount()
{
    if (mounted_)
        umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    if (!image_.isEmpty())
        QFile::remove(image_);
}

bool PrivateMount::FailToReadOnly()
{
    // The loop device behind the mount, named as the system's ext4 folder names it.
    struct stat st {};
    if (stat(QFile::encodeName(folder_).constData(), &st) != 0) {
        error_ = SystemError("stat");
        return false;
    }
    const QString device =
        QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev))).canonicalFilePath();
    QFile trigger(QStringLiteral("/sys/fs/ext4/%1/trigger_fs_error").arg(QFileInfo(device).fileName()));
    if (!trigger.open(QIODevice::WriteOnly) || trigger.write("1\n") < 0) {
        error_ = QStringLiteral("%1: %2").arg(trigger.fileName(), trigger.errorString());
        return false;
    }
    trigger.close();
    return true;
}
