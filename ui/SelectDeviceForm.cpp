// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/SelectDeviceForm.h"
#include "forms/MessageBoxes.h"
#include "forms/ScreenCursor.h"
#include <QLabel>
#include <QPushButton>

TSelectDeviceForm::TSelectDeviceForm(const SelectDeviceLayout& layout, FormatSource formats, QWidget* parent)
    : TModalForm(parent), formats_(std::move(formats))
{
    setWindowTitle(layout.caption);
    setFixedSize(layout.clientSize);
    // The window system's place for a new dialog: the screen's top-left corner.
    move(0, 0);

    Label1 = new QLabel(layout.deviceLabel, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();
    deviceList_ = new TListBox(this);
    deviceList_->setGeometry(layout.deviceList);
    Label2 = new QLabel(layout.formatLabel, this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 141);
    Label2->adjustSize();
    formatList_ = new TListBox(this);
    formatList_->setGeometry(layout.formatList);
    B_Ok = new QPushButton(QStringLiteral("Ok(&O)"), this);
    B_Ok->setObjectName(QStringLiteral("B_Ok"));
    B_Ok->setGeometry(layout.ok);
    B_Cancel = new QPushButton(QStringLiteral("Cancel(&C)"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    B_Cancel->setGeometry(layout.cancel);

    setTabOrder(deviceList_, formatList_);
    setTabOrder(formatList_, B_Ok);
    setTabOrder(B_Ok, B_Cancel);
    BindButton(B_Ok, mrOk, [this] { B_OkClick(B_Ok); });
    BindButton(B_Cancel, mrCancel);
}

void TSelectDeviceForm::showEvent(QShowEvent* event)
{
    TModalForm::showEvent(event);
    deviceList_->ScrollToStart();
    formatList_->ScrollToStart();
}

void TSelectDeviceForm::B_OkClick(QObject*)
{
    if (deviceList_->ItemIndex() < 0 || formatList_->ItemIndex() < 0) {
        ShowMessage(QStringLiteral("デバイスと、メディアタイプを選択してください。"));
        SetModalResult(mrNone);
    }
}

void TSelectDeviceForm::ShowFormatsOfSelectedDevice()
{
    const int selected = deviceList_->ItemIndex();
    if (selected < 0)
        return;
    Screen->SetCursor(crHourGlass);
    struct Restore {
        ~Restore() { Screen->SetCursor(crDefault); }
    } restore;
    formats_(selected, formatList_->Items());
}
