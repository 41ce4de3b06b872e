// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TerminationSignals.h"
#include "base/LogCategories.h"
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &number, 1);
    // The next one is not caught: a program that does not end can be ended.
    std::signal(signal, SIG_DFL);
    errno = saved;
}
}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // the program runs on; signals keep their default action
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Read);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    for (int& fd : pipeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void TerminationSignals::Read()
{
    unsigned char number = 0;
    while (read(pipeFds[0], &number, 1) == 1) {
        // The signal that came while another was being handled: each once.
        for (int signal : kSignals)
            std::signal(signal, SIG_DFL);
        qCInfo(lcUi).noquote() << QStringLiteral("signal %1 (%2): the program closes")
                                      .arg(number)
                                      .arg(QString::fromUtf8(strsignal(number)));
        if (onSignal_)
            onSignal_(number);
    }
}

void CloseProgram(QWidget* mainWindow)
{
    QPointer<QWidget> window(mainWindow);
    if (!window)
        return;
    // A modal window's loop is cancelled first; each one that ends hands
    // back to the code that opened it, which may open no other.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(0, window, [window] { CloseProgram(window); });
        return;
    }
    window->close();
}
