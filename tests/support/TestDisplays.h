// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Displays of a test's own, for the program run as its own process: an X
// server (Xvfb) and a Wayland compositor (weston with its headless backend
// and the pixman renderer, so that it can take screenshots). Each runs while
// its object lives and is killed with the test process; Kill() ends it at
// once, as a display that crashed. Waits are bounded.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestDisplay {
public:
    virtual ~TestDisplay();
    // True once the display takes clients; otherwise Error() says why.
    bool Started() const { return started_; }
    QString Error() const { return error_; }
    // `base` with what a program needs to show its windows on this display
    // (and on no other).
    virtual QProcessEnvironment ClientEnvironment(QProcessEnvironment base) const = 0;
    // Ends the display at once.
    void Kill();

protected:
    QProcess server_;
    bool started_ = false;
    QString error_;
};

class XvfbDisplay : public TestDisplay {
public:
    XvfbDisplay();
    QProcessEnvironment ClientEnvironment(QProcessEnvironment base) const override;

private:
    QString display_;  // ":N"
};

class WestonDisplay : public TestDisplay {
public:
    WestonDisplay();
    ~WestonDisplay() override;  // ends weston before its folder goes
    QProcessEnvironment ClientEnvironment(QProcessEnvironment base) const override;
    // A screenshot of the whole output into `png`; false when none was taken.
    bool Screenshot(const QString& png) const;
    // The weston log so far.
    QString Log() const;

private:
    QString Socket() const;

    QTemporaryDir runtime_;
};
