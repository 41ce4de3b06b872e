// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The persistent identity of one capture device: what a device list hands out
// and a device filter stores until its graph is next activated. It holds the
// device as it was listed and its identity (DeviceIdentity.h); with the
// device watch it came from, it finds the device again after it went away
// and came back, or after its daemon was started again, and tells whether
// it is there now.

#include "media/devices/DeviceIdentity.h"
#include "media/devices/DeviceWatch.h"
#include "media/gst/GstPtr.h"
#include <QPointer>
#include <QString>
#include <memory>

class Moniker {
public:
    // watch may be null: the device then always counts as present, as the
    // one listed.
    explicit Moniker(gst::Device device, DeviceWatch* watch = nullptr);

    // The device's name as the system shows it.
    QString FriendlyName() const;
    // Stable text naming the device (provider and device properties).
    QString DisplayName() const;
    const DeviceIdentity& Identity() const { return identity_; }
    // Creates the device's source element (from its report now); empty when
    // it cannot be made.
    gst::Element BindToObject() const;
    // The device as reported now, or as it was listed when it is not there.
    gst::Device Device() const;
    // Whether the device is connected now (UI thread).
    bool Present() const;
    // The watch that reports the device's comings and goings, or null.
    DeviceWatch* Watch() const;

private:
    gst::Device device_;
    DeviceIdentity identity_;
    QPointer<DeviceWatch> watch_;
};

using MonikerPtr = std::shared_ptr<const Moniker>;
