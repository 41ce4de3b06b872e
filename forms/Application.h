// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: title, main form, and the default error handler
// that shows any error escaping an event handler and lets the program go on.

#include <QApplication>
#include <QString>
#include <exception>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    QString Title() const { return title_; }
    void SetTitle(const QString& title);
    // The main form owns the taskbar button: the other windows are its dialogs.
    bool MainFormOnTaskBar = false;

    // Shows an error as the default handler does: a message box titled with
    // the application title, error icon, OK button; see ErrorBoxText().
    void HandleException(const std::exception& e);
    // A backstop: errors thrown through Qt's event delivery end up here.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QString title_;
};

// The one application object, set while it exists.
extern TApplication* Application;

// The text the default handler shows: the message, with a full stop added
// when it ends in a character that sorts after the full stop: 。 after a
// Japanese character (none after one that ends a Japanese sentence already:
// 。！？), "." after any other. A message ending in " ($80004005)." or
// ")" stays as it is.
QString ErrorBoxText(const QString& message);

// Runs an event handler; an error it lets escape goes to the default handler.
template <typename F>
void RunHandler(F&& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        if (Application)
            Application->HandleException(e);
        else
            throw;
    }
}

// Wraps a handler for connect(): every call goes through RunHandler.
template <typename F>
auto Handler(F handler)
{
    return [handler](auto&&...) { RunHandler(handler); };
}
