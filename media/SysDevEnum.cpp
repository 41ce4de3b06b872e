#include "media/SysDevEnum.h"

#include "base/Exceptions.h"
#include "media/Guids.h"

#include <cstring>

namespace {

// The monitor's class filter of a category; nullptr for none.
const char* DeviceClassOf(const Guid& category)
{
    if (category == CLSID_VideoInputDeviceCategory)
        return "Video/Source";
    if (category == CLSID_AudioInputDeviceCategory)
        return "Audio/Source";
    return nullptr;
}

// PulseAudio and PipeWire present the monitor of each output as an audio
// source (device.class=monitor); it records what is played, not an input.
bool IsPlaybackMonitor(GstDevice* device)
{
    gst::Structure props(gst_device_get_properties(device));
    if (!props)
        return false;
    const char* cls = gst_structure_get_string(props.get(), "device.class");
    return cls && std::strcmp(cls, "monitor") == 0;
}

}  // namespace

std::vector<gst::Device> TSysDevEnum::Enumerate(const Guid& category)
{
    std::vector<gst::Device> out;
    const char* cls = DeviceClassOf(category);
    if (!cls)
        return out;
    gst::DeviceMonitor monitor(gst_device_monitor_new(), gst::Adopt);
    if (!monitor || gst_device_monitor_add_filter(monitor.get(), cls, nullptr) == 0)
        return out;
    // Probes each provider without starting it.
    gst::ObjectList devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList* l = devices.get(); l; l = l->next) {
        auto* device = static_cast<GstDevice*>(l->data);
        if (IsPlaybackMonitor(device))
            continue;
        out.emplace_back(device, gst::AddRef);
    }
    return out;
}

TSysDevEnum::TSysDevEnum(const Guid& category) : category_(category)
{
    for (const gst::Device& d : Enumerate(category_)) {
        gst::String name(gst_device_get_display_name(d.get()));
        names_.push_back(QString::fromUtf8(name.get()));
    }
}

QString TSysDevEnum::FriendlyName(int index) const
{
    if (index < 0 || index >= CountFilters())
        throw EListError::IndexOutOfBounds(index);
    return names_[size_t(index)];
}

MonikerPtr TSysDevEnum::GetMoniker(int index) const
{
    if (index < 0)
        return nullptr;
    std::vector<gst::Device> devices = Enumerate(category_);
    if (index >= int(devices.size()))
        return nullptr;
    return std::make_shared<const Moniker>(std::move(devices[size_t(index)]));
}
