// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog in which the camera and one of its video formats are chosen.

#include "ui/SelectDeviceForm.h"

class TF_SelectVideo : public TSelectDeviceForm {
    Q_OBJECT
public:
    explicit TF_SelectVideo(FormatSource formats, QWidget* parent = nullptr);

    TListBox* LB_VideoDevice = nullptr;
    TListBox* LB_VideoMediaType = nullptr;

    // A device chosen in the list: show its formats (and make it the camera
    // the next recording opens).
    void LB_VideoDeviceClick(QObject* Sender);
};

extern TF_SelectVideo* F_SelectVideo;
