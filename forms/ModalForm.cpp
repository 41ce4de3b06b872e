// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/ModalForm.h"
#include "forms/Application.h"
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr Qt::WindowStates kTakenAway = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
}  // namespace

TModalForm::TModalForm(QWidget* parent) : QDialog(parent)
{
    // A title with a close box only: no minimise, no maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    SetFormFont(this);
}

int TModalForm::ShowModal()
{
    modalResult_ = mrNone;
    // Each showing starts at the first control of the tab order, not at the
    // button that closed the form last time.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isEnabled() && !w->isHidden() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    exec();
    return modalResult_;
}

void TModalForm::BindButton(QPushButton* button, TModalResult result, std::function<void()> onClick)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    connect(button, &QPushButton::clicked, this, [this, result, onClick] {
        if (result != mrNone)
            modalResult_ = result;
        if (onClick)
            RunHandler(onClick);
        if (modalResult_ != mrNone)
            done(modalResult_);
    });
}

void TModalForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TModalForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & kTakenAway) || !isVisible())
        return;
    // Back as it was, once the window system has finished its change.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || !(windowState() & kTakenAway))
            return;
        setWindowState(windowState() & ~kTakenAway);
        show();
        raise();
        activateWindow();
    });
}

void TModalForm::reject()
{
    // Reached through the close box only; Esc is swallowed above.
    modalResult_ = mrCancel;
    done(mrCancel);
}

void SetFormFont(QWidget* form)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    form->setFont(font);
}
