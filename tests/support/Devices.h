// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The synthetic devices the tests record from (the project's device plugin).

#include "media/devices/Moniker.h"
#include <QString>

inline const QString kTestCamera = QStringLiteral("Kestrova Test Camera");
inline const QString kTestMicrophone = QStringLiteral("Kestrova Test Microphone");
inline const QString kBusyCamera = QStringLiteral("Kestrova Busy Camera");
inline const QString kH264Camera = QStringLiteral("Kestrova H.264 Camera");
inline const QString kPinlessDevice = QStringLiteral("Kestrova Pinless Device");
inline const QString kUnpluggedCamera = QStringLiteral("Kestrova Unplugged Camera");
inline const QString kLowLightCamera = QStringLiteral("Kestrova Low Light Camera");
inline const QString kMutedMicrophone = QStringLiteral("Kestrova Muted Microphone");

// The named device of the video or audio input category, or null.
MonikerPtr FindVideoDevice(const QString& name);
MonikerPtr FindAudioDevice(const QString& name);
// Its index in a fresh list of that category, or -1.
int VideoDeviceIndex(const QString& name);
int AudioDeviceIndex(const QString& name);
