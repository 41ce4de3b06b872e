// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LostDisplay.h"
#include "base/LogCategories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageLogContext>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QtMessageHandler previousHandler = nullptr;
void (*finishing)() = nullptr;
std::atomic<bool> ending{false};

// Ends the program from its own thread, a recording in progress finished
// first; any other thread waits for that. The program's own thread finishes
// the recording even when another thread began ending the program: Qt ends
// it with exit(1) as soon as this returns.
void EndProgram()
{
    if (QThread::currentThread() == qApp->thread()) {
        if (finishing)
            finishing();
        if (!ending.exchange(true))
            std::exit(1);
        return;
    }
    if (!ending.exchange(true))
        QMetaObject::invokeMethod(
            qApp,
            [] {
                if (finishing)
                    finishing();
                std::exit(1);
            },
            Qt::QueuedConnection);
    for (;;)
        ::pause();
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    // Qt says so before it ends the program itself, from whichever thread
    // met the broken connection.
    if (message.startsWith(QLatin1String("The Wayland connection")) && (type == QtWarningMsg || type == QtFatalMsg))
        EndProgram();  // a second fatal message, met while the program ends, aborts
}

// The socket of this process that is connected to the compositor, or -1.
int CompositorSocket()
{
    QString path = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (!QDir::isAbsolutePath(path))
        path = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(path);
    const QByteArray wanted = QFile::encodeName(path);
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (entry->d_name[0] == '.' || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX)
            continue;
        if (std::strncmp(peer.sun_path, wanted.constData(), sizeof peer.sun_path) == 0) {
            found = fd;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// Whether the compositor closed its end (the data in the socket stays Qt's).
bool Closed(int fd)
{
    pollfd watched{fd, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

void WatchCompositor()
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    const int fd = CompositorSocket();
    if (fd < 0)
        return;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [fd] {
        if (Closed(fd)) {
            qCWarning(lcUi, "the Wayland compositor closed the connection: the program ends");
            EndProgram();
        }
    });
    timer->start(500);
}

}  // namespace

void EndCleanlyOnLostDisplay(void (*finish)())
{
    finishing = finish;
    // Installed once: the handler is already in place when the application
    // is made again in the same process, and would otherwise call itself.
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(Handle);
        return true;
    }();
    static_cast<void>(installed);
    WatchCompositor();
}
