// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Devices.h"
#include "media/formats/Guids.h"
#include "media/devices/SysDevEnum.h"

namespace {
int IndexIn(const Guid& category, const QString& name)
{
    TSysDevEnum devices(category);
    for (int i = 0; i < devices.CountFilters(); ++i)
        if (devices.FriendlyName(i) == name)
            return i;
    return -1;
}
}  // namespace

int VideoDeviceIndex(const QString& name)
{
    return IndexIn(CLSID_VideoInputDeviceCategory, name);
}

int AudioDeviceIndex(const QString& name)
{
    return IndexIn(CLSID_AudioInputDeviceCategory, name);
}

MonikerPtr FindVideoDevice(const QString& name)
{
    return TSysDevEnum(CLSID_VideoInputDeviceCategory).GetMoniker(VideoDeviceIndex(name));
}

MonikerPtr FindAudioDevice(const QString& name)
{
    return TSysDevEnum(CLSID_AudioInputDeviceCategory).GetMoniker(AudioDeviceIndex(name));
}
