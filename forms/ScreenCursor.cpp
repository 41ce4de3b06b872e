// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/ScreenCursor.h"
#include <QApplication>
#include <QCursor>

namespace {
TScreen screenObject;
}
TScreen* Screen = &screenObject;

void TScreen::SetCursor(TCursor cursor)
{
    if (cursor == cursor_)
        return;
    if (cursor_ != crDefault)
        QApplication::restoreOverrideCursor();
    cursor_ = cursor;
    if (cursor_ == crHourGlass)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}
