// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl+C, a closed
// terminal) end the program the way closing its window does, so that a
// recording in progress is finished. The handler itself only writes the
// signal's number into a pipe; the event loop reads it and calls back. A
// second signal of these ends the program at once, as if none were caught.

#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    // The default actions come back.
    ~TerminationSignals() override;

private:
    void Read();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the program as closing its main window does: any modal window (a
// selection dialog, the save dialog, a message box) is cancelled first, then
// the main window closes.
void CloseProgram(QWidget* mainWindow);
