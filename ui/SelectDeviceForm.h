// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shape both selection dialogs share: a device list above, a format list
// below, OK and Cancel. OK is accepted only with a device and a format chosen.

#include "forms/ListBox.h"
#include "forms/ModalForm.h"
#include <functional>

class QLabel;
class QPushButton;

// Fills `rows` with the formats of the device in row `selected`, and makes it
// the device the next recording opens.
using FormatSource = std::function<void(int selected, TStrings& rows)>;

struct SelectDeviceLayout {
    QString caption;
    QSize clientSize;
    QString deviceLabel;
    QString formatLabel;
    QRect deviceList;
    QRect formatList;
    QRect ok;
    QRect cancel;
};

class TSelectDeviceForm : public TModalForm {
    Q_OBJECT
public:
    TSelectDeviceForm(const SelectDeviceLayout& layout, FormatSource formats, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* B_Ok = nullptr;
    QPushButton* B_Cancel = nullptr;

    void B_OkClick(QObject* Sender);

protected:
    // Each showing starts with both lists at their first row.
    void showEvent(QShowEvent* event) override;

    // The device-list click: with a device selected, the hourglass shows while
    // the format source fills the format list with that device's formats.
    void ShowFormatsOfSelectedDevice();

    // Made by the constructor; the dialogs give them their own names.
    TListBox* deviceList_ = nullptr;
    TListBox* formatList_ = nullptr;

private:
    FormatSource formats_;
};
