// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog in which the audio input and one of its audio formats are chosen.

#include "ui/SelectDeviceForm.h"

class TF_SelectAudio : public TSelectDeviceForm {
    Q_OBJECT
public:
    explicit TF_SelectAudio(FormatSource formats, QWidget* parent = nullptr);

    TListBox* LB_AudioDevice = nullptr;
    TListBox* LB_AudioMediaType = nullptr;

    // A device chosen in the list: show its formats (and make it the camera
    // the next recording opens).
    void LB_AudioDeviceClick(QObject* Sender);
};

extern TF_SelectAudio* F_SelectAudio;
