// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/U_SelectVideoDevice.h"

TF_SelectVideo* F_SelectVideo = nullptr;

namespace {
SelectDeviceLayout VideoLayout()
{
    return {QStringLiteral("ビデオデバイスとメディアタイプの選択"),
            QSize(516, 309),
            QStringLiteral("ビデオデバイスの選択"),
            QStringLiteral("ビデオメディアタイプの選択（高解像度を選択すると、こま落ちなどします）"),
            QRect(8, 24, 490, 97),
            QRect(8, 160, 490, 97),
            QRect(342, 263, 75, 25),
            QRect(423, 263, 75, 25)};
}
}  // namespace

TF_SelectVideo::TF_SelectVideo(FormatSource formats, QWidget* parent)
    : TSelectDeviceForm(VideoLayout(), std::move(formats), parent)
{
    setObjectName(QStringLiteral("F_SelectVideo"));
    LB_VideoDevice = deviceList_;
    LB_VideoDevice->setObjectName(QStringLiteral("LB_VideoDevice"));
    LB_VideoMediaType = formatList_;
    LB_VideoMediaType->setObjectName(QStringLiteral("LB_VideoMediaType"));
    LB_VideoDevice->OnClick = [this](QObject* sender) { LB_VideoDeviceClick(sender); };
}

void TF_SelectVideo::LB_VideoDeviceClick(QObject*)
{
    ShowFormatsOfSelectedDevice();
}
