// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The persistent identity of one capture device: what a device list hands out
// and a device filter stores until its graph is next activated. With the
// device watch it came from, it can tell whether its device is still there.

#include "media/devices/DeviceWatch.h"
#include "media/gst/GstPtr.h"
#include <QPointer>
#include <QString>
#include <memory>

class Moniker {
public:
    // watch may be null: the device then always counts as present.
    explicit Moniker(gst::Device device, DeviceWatch* watch = nullptr);

    // The device's name as the system shows it.
    QString FriendlyName() const;
    // Stable text naming the device (provider and device properties).
    QString DisplayName() const;
    // Creates the device's source element; empty when it cannot be made.
    gst::Element BindToObject() const;
    const gst::Device& Device() const { return device_; }
    // Whether the device is still connected (UI thread).
    bool Present() const;
    // The watch that reports the device's removal, or null.
    DeviceWatch* Watch() const;

private:
    gst::Device device_;
    QPointer<DeviceWatch> watch_;
};

using MonikerPtr = std::shared_ptr<const Moniker>;
