#pragma once
// The persistent identity of one capture device: what a device list hands out
// and a device filter stores until its graph is next activated.

#include "media/GstPtr.h"
#include <QString>
#include <memory>

class Moniker {
public:
    explicit Moniker(gst::Device device);

    // The device's name as the system shows it.
    QString FriendlyName() const;
    // Stable text naming the device (provider and device properties).
    QString DisplayName() const;
    // Creates the device's source element; empty when it cannot be made.
    gst::Element BindToObject() const;
    const gst::Device& Device() const { return device_; }

private:
    gst::Device device_;
};

using MonikerPtr = std::shared_ptr<const Moniker>;
