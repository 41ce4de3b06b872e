// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's capture devices of one category, as a device menu lists them.
//
// The list is a snapshot taken at construction and never refreshed: one row
// per source (DeviceRows.h), in the order the GStreamer device monitor
// reports them. GetMoniker hands out the device of a row of that snapshot, so
// a device plugged in or out since then never shifts the rows; a device that
// went away is told by its moniker (Moniker::Present), from the process's
// device watch (DeviceWatch.h). Use from the UI thread.

#include "base/Guid.h"
#include "media/devices/Moniker.h"
#include <QString>
#include <vector>

class TSysDevEnum {
public:
    // CLSID_VideoInputDeviceCategory: the monitor's "Video/Source" devices;
    // CLSID_AudioInputDeviceCategory: its "Audio/Source" devices, less the
    // playback monitors that sound servers present as sources. Any other
    // category: an empty list.
    explicit TSysDevEnum(const Guid& category);

    const Guid& Category() const { return category_; }
    int CountFilters() const { return int(devices_.size()); }
    // Display name of device index of the snapshot;
    // EListError::IndexOutOfBounds outside 0..CountFilters()-1.
    QString FriendlyName(int index) const;
    // The device of row index; nullptr for an index outside the list. The
    // moniker is shared with the caller and holds its own reference to the
    // device.
    MonikerPtr GetMoniker(int index) const;

private:
    Guid category_;
    std::vector<gst::Device> devices_;
    std::vector<QString> names_;
};
