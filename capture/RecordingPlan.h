// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one recording is made of, as the user chose it: the camera with one of
// its formats, the microphone with one of its formats, the file, and the
// encoding (from the quality slider and the camera's frame size). Made once
// by the start button from the dialogs' choices and handed to the session,
// which keeps no other idea of what to record. A value; any thread.

#include "media/devices/Moniker.h"
#include "media/formats/EnumMediaType.h"
#include "media/writer/AsfEncoding.h"
#include <QString>

// One device and the format it is to send.
struct DeviceChoice {
    MonikerPtr device;
    TMediaType format;  // one of the entries the device's format list offers

    QString Name() const { return device ? device->FriendlyName() : QString(); }
    bool operator==(const DeviceChoice& other) const
    {
        return device == other.device && format.Format() == other.format.Format();
    }
};

struct RecordingPlan {
    DeviceChoice camera;
    DeviceChoice microphone;
    QString file;
    AsfEncoding encoding;
};
