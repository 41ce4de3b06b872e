// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers modal windows for a test: every modal window that appears while the
// watcher lives is recorded and handed to the next queued action (or, with
// none queued, closed: message boxes with their first button, dialogs with
// reject) so that no test can hang on a forgotten box.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>

struct ModalRecord {
    QString className;   // "QMessageBox", "TF_SelectVideo", "QFileDialog", ...
    QString title;
    QString text;        // message boxes only
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons; // message boxes only
};

class ModalWatcher : public QObject {
public:
    using Action = std::function<void(QWidget* modal)>;

    ModalWatcher();
    // Queues the action for the next modal window that appears.
    ModalWatcher& Then(Action action);
    // Runs `hook` on each modal window that appears, before its action (as
    // for a screenshot of it).
    void BeforeEach(Action hook) { beforeEach_ = std::move(hook); }

    const QList<ModalRecord>& Seen() const { return seen_; }
    // The texts of the message boxes seen, in order.
    QStringList BoxTexts() const;

    // Ready-made actions.
    static void Close(QWidget* modal);
    static Action ClickButton(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Poll();

    QTimer timer_;
    QPointer<QWidget> current_;
    std::deque<Action> actions_;
    Action beforeEach_;
    QList<ModalRecord> seen_;
};
