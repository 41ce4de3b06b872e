// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/TestDisplays.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kStartBoundMs = 30000;
constexpr int kToolBoundMs = 30000;

// Killed with the test process, so that no display outlives a crashed test.
void DiesWithTheTest(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
}

}  // namespace

TestDisplay::~TestDisplay()
{
    Kill();
}

void TestDisplay::Kill()
{
    if (server_.state() == QProcess::NotRunning)
        return;
    server_.kill();
    server_.waitForFinished(10000);
}

XvfbDisplay::XvfbDisplay()
{
    DiesWithTheTest(server_);
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("1024x768x24")});
    QByteArray number;
    started_ = QTest::qWaitFor(
        [&] {
            server_.waitForReadyRead(20);
            number += server_.readAllStandardOutput();
            return number.contains('\n') || server_.state() == QProcess::NotRunning;
        },
        kStartBoundMs) &&
        number.contains('\n');
    display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    if (!started_)
        error_ = QStringLiteral("Xvfb did not start: ") + server_.errorString();
}

QProcessEnvironment XvfbDisplay::ClientEnvironment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.insert(QStringLiteral("DISPLAY"), display_);
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

WestonDisplay::WestonDisplay()
{
    DiesWithTheTest(server_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    server_.setProcessEnvironment(environment);
    server_.setStandardOutputFile(QDir(runtime_.path()).filePath(QStringLiteral("weston.log")));
    server_.setStandardErrorFile(QDir(runtime_.path()).filePath(QStringLiteral("weston.log")), QIODevice::Append);
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // --debug lets a client take screenshots.
    server_.start(QStringLiteral("weston"),
                  {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                   QStringLiteral("--socket=wayland-kestrova"), QStringLiteral("--width=1024"),
                   QStringLiteral("--height=768"), QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
    // Up once its socket is there and its shell has painted the desktop.
    started_ = QTest::qWaitFor(
        [&] {
            return server_.state() == QProcess::NotRunning ||
                   (QFile::exists(Socket()) && Log().contains(QStringLiteral("launching '")));
        },
        kStartBoundMs) &&
        server_.state() == QProcess::Running;
    if (!started_)
        error_ = QStringLiteral("weston did not start: ") + server_.errorString() + QStringLiteral("\n") + Log();
}

WestonDisplay::~WestonDisplay()
{
    Kill();
}

QString WestonDisplay::Socket() const
{
    return QDir(runtime_.path()).filePath(QStringLiteral("wayland-kestrova"));
}

QString WestonDisplay::Log() const
{
    QFile log(QDir(runtime_.path()).filePath(QStringLiteral("weston.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

QProcessEnvironment WestonDisplay::ClientEnvironment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), Socket());
    // The headless backend has no seat (no keyboard, no pointer), and Qt
    // 6.4's Wayland input method, which weston's text-input protocol brings
    // in, asks the seat for the text's direction whenever a text field draws
    // its cursor: without one, Qt crashes. A desktop always has a seat; here
    // Qt's own compose input method stands in.
    base.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("compose"));
    base.remove(QStringLiteral("DISPLAY"));
    if (base.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty())
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    return base;
}

bool WestonDisplay::Screenshot(const QString& png) const
{
    // weston-screenshooter writes wayland-screenshot-<time>.png into its
    // working folder.
    QTemporaryDir folder;
    QProcess tool;
    DiesWithTheTest(tool);
    tool.setWorkingDirectory(folder.path());
    tool.setProcessEnvironment(ClientEnvironment(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("weston-screenshooter"), {});
    if (!tool.waitForFinished(kToolBoundMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(10000);
        return false;
    }
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    if (shots.size() != 1)
        return false;
    QFile::remove(png);
    return QFile::copy(QDir(folder.path()).filePath(shots[0]), png);
}
