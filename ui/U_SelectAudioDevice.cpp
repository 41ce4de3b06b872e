// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/U_SelectAudioDevice.h"

TF_SelectAudio* F_SelectAudio = nullptr;

namespace {
SelectDeviceLayout AudioLayout()
{
    return {QStringLiteral("オーディオデバイスとメディアの選択"),
            QSize(538, 310),
            QStringLiteral("オーディオデバイスの選択"),
            QStringLiteral("オーディオメディアタイプの選択"),
            QRect(8, 27, 505, 97),
            QRect(8, 160, 505, 97),
            QRect(357, 263, 75, 25),
            QRect(438, 263, 75, 25)};
}
}  // namespace

TF_SelectAudio::TF_SelectAudio(FormatSource formats, QWidget* parent)
    : TSelectDeviceForm(AudioLayout(), std::move(formats), parent)
{
    setObjectName(QStringLiteral("F_SelectAudio"));
    LB_AudioDevice = deviceList_;
    LB_AudioDevice->setObjectName(QStringLiteral("LB_AudioDevice"));
    LB_AudioMediaType = formatList_;
    LB_AudioMediaType->setObjectName(QStringLiteral("LB_AudioMediaType"));
    LB_AudioDevice->OnClick = [this](QObject* sender) { LB_AudioDeviceClick(sender); };
}

void TF_SelectAudio::LB_AudioDeviceClick(QObject*)
{
    ShowFormatsOfSelectedDevice();
}
