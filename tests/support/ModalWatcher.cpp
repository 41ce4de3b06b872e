// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ModalWatcher.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>

ModalWatcher::ModalWatcher()
{
    timer_.setInterval(15);
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::Poll);
    timer_.start();
}

ModalWatcher& ModalWatcher::Then(Action action)
{
    actions_.push_back(std::move(action));
    return *this;
}

QStringList ModalWatcher::BoxTexts() const
{
    QStringList texts;
    for (const auto& r : seen_)
        if (r.className == QLatin1String("QMessageBox"))
            texts << r.text;
    return texts;
}

void ModalWatcher::Close(QWidget* modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        const auto buttons = box->buttons();
        if (!buttons.isEmpty())
            buttons.first()->click();
        return;
    }
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

ModalWatcher::Action ModalWatcher::ClickButton(const QString& text)
{
    return [text](QWidget* modal) {
        for (auto* button : modal->findChildren<QAbstractButton*>())
            if (button->text() == text) {
                button->click();
                return;
            }
        Close(modal);
    };
}

void ModalWatcher::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        current_ = nullptr;  // the same dialog may be shown again later
        return;
    }
    if (modal == current_)
        return;
    current_ = modal;
    modal->installEventFilter(this);
    ModalRecord record;
    record.className = QString::fromLatin1(modal->metaObject()->className());
    record.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record.text = box->text();
        record.icon = box->icon();
        for (auto* b : box->buttons())
            record.buttons << b->text();
    }
    seen_ << record;
    Action action = &ModalWatcher::Close;
    if (!actions_.empty()) {
        action = std::move(actions_.front());
        actions_.pop_front();
    }
    // Act from the event loop, not from inside the timer's own dispatch.
    QTimer::singleShot(0, modal, [modal, action, hook = beforeEach_] {
        if (hook)
            hook(modal);
        action(modal);
    });
}

bool ModalWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // A window that hides may be shown again: it is then a new appearance.
    if (event->type() == QEvent::Hide && watched == current_)
        current_ = nullptr;
    return QObject::eventFilter(watched, event);
}
