#pragma once
// The system's capture devices of one category, as a device menu lists them.
//
// The list is a snapshot taken at construction (in the order the GStreamer
// device monitor returns the devices) and never refreshed. GetMoniker asks
// the system again, so a device plugged in or out since construction shifts
// the positions it sees. Devices are probed without being started. Use from
// one thread at a time (the program uses the GUI thread).

#include "base/Guid.h"
#include "media/Moniker.h"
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
    int CountFilters() const { return int(names_.size()); }
    // Display name of device index of the snapshot;
    // EListError::IndexOutOfBounds outside 0..CountFilters()-1.
    QString FriendlyName(int index) const;
    // The device now at position index of the category (enumerated again);
    // nullptr for an index outside the current list. The moniker is shared
    // with the caller and holds its own reference to the device.
    MonikerPtr GetMoniker(int index) const;

    // The category's devices as the system has them now, in monitor order.
    static std::vector<gst::Device> Enumerate(const Guid& category);

private:
    Guid category_;
    std::vector<QString> names_;
};
