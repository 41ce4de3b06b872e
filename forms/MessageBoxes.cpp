// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/MessageBoxes.h"
#include "forms/Application.h"
#include <QMessageBox>

namespace {
void Show(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
}  // namespace

void ShowMessage(const QString& text)
{
    Show(QMessageBox::NoIcon, Application ? Application->Title() : QString(), text);
}

void ErrorBox(const QString& title, const QString& text)
{
    Show(QMessageBox::Critical, title, text);
}
