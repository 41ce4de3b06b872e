// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/Button.h"
#include <QEvent>

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    UpdateAccessKey();
}

void TButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        UpdateAccessKey();
}

void TButton::UpdateAccessKey()
{
    setShortcut(isEnabled() ? QKeySequence::mnemonic(text()) : QKeySequence());
}
