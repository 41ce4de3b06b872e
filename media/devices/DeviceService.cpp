// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceService.h"

#include <QFile>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString Variable(const char* name)
{
    return qEnvironmentVariable(name);
}

// A name relative to a runtime folder, or an absolute path as it is.
QString InFolder(const QString& folder, const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return name;
    if (folder.isEmpty())
        return {};
    return folder + QLatin1Char('/') + name;
}

}  // namespace

QString DeviceService::PipeWireSocket()
{
    QString name = Variable("PIPEWIRE_REMOTE");
    if (name.isEmpty())
        name = QStringLiteral("pipewire-0");
    QString folder = Variable("PIPEWIRE_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = Variable("XDG_RUNTIME_DIR");
    return InFolder(folder, name);
}

QString DeviceService::PulseSocket()
{
    const QString server = Variable("PULSE_SERVER");
    if (!server.isEmpty()) {
        // The first local socket of the list, where the server names one.
        for (const QString& entry : server.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (entry.startsWith(QLatin1String("unix:")))
                return entry.mid(5);
        return {};
    }
    QString folder = Variable("PULSE_RUNTIME_PATH");
    if (folder.isEmpty()) {
        const QString runtime = Variable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return {};
        folder = runtime + QStringLiteral("/pulse");
    }
    return folder + QStringLiteral("/native");
}

int DeviceService::Connect(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || name.size() >= int(sizeof(address.sun_path)))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Non-blocking: a daemon that is stopped with its backlog full refuses
    // (EAGAIN) instead of holding the caller. PipeWire's own connections are
    // non-blocking too.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool DeviceService::Answers(const QString& path)
{
    const int fd = Connect(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool DeviceService::HungUp(int fd)
{
    // No events asked for: a hang-up or an error is reported all the same,
    // and nothing is read from a connection that belongs to someone else.
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

DeviceService::SocketFile DeviceService::FileOf(const QString& path)
{
    SocketFile file;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return file;
    file.exists = true;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    return file;
}
