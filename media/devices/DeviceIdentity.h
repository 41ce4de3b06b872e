// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What makes a capture device the same device when it goes away and comes
// back: a cable pulled and plugged in again, a USB hub that resets, the
// device service restarted. Each device stack reports a device anew each
// time, under numbers that change at every plug (a PipeWire node's id and
// object.serial, /dev/videoN, an ALSA card number); what stays is the name
// the stack derives from the hardware, and the hardware's serial or the port
// it sits in:
//
//   PipeWire    node.name, and device.serial, device.bus-path and
//               api.v4l2.cap.bus_info where the node has them
//   PulseAudio  the source name
//   V4L2        device.serial, device.bus_path (the port), v4l2.device.bus_info
//               and the driver's card name; not device.path (/dev/videoN)
//   ALSA        the card's long name (it holds the port of a USB card) and
//               the device number on the card; not the card number
//   others      the display name and every property but object.serial,
//               object.id and node.id
//
// Two identical webcams differ in their serial or in the port they sit in,
// and so never pass for each other. A device is the same only within one
// provider and one class: a microphone reported by PulseAudio is not the
// same device as its PipeWire report (DeviceRows.h joins those for a list).
//
// A value; pure functions; any thread.

#include "media/devices/DeviceRows.h"
#include <QString>
#include <QStringList>
#include <gst/gst.h>

class DeviceIdentity {
public:
    DeviceIdentity() = default;
    // The identity of a device as its provider reports it; empty for null.
    static DeviceIdentity Of(GstDevice* device);
    // The identity from what a provider reports: its properties, display
    // name, class ("Video/Source", "Audio/Source") and, for PulseAudio, the
    // source name.
    static DeviceIdentity From(DeviceProvider provider, const GstStructure* properties, const QString& displayName,
                               const QString& deviceClass, const QString& sourceName = {});

    bool IsEmpty() const { return key_.isEmpty(); }
    DeviceProvider Provider() const { return provider_; }
    // The identity as text, for the log.
    QString Text() const;

    bool operator==(const DeviceIdentity& other) const
    {
        return provider_ == other.provider_ && deviceClass_ == other.deviceClass_ && key_ == other.key_;
    }
    bool operator!=(const DeviceIdentity& other) const { return !(*this == other); }

private:
    DeviceProvider provider_ = DeviceProvider::Other;
    QString deviceClass_;
    QStringList key_;
};
