// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/MessageBoxes.h"
#include "base/LogCategories.h"
#include "forms/Application.h"
#include <QMessageBox>

namespace {
void Show(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // Every box the user sees is in the log, as every status line is; an
    // error box even when the log is not turned on.
    if (icon == QMessageBox::Critical)
        qCWarning(lcUi).noquote() << "error box:" << text;
    else
        qCInfo(lcUi).noquote() << "box:" << text;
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
