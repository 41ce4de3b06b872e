// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceRows.h"

#include <cstring>
#include <string>

namespace {

std::string Property(GstDevice* device, const char* name)
{
    gst::Structure props(gst_device_get_properties(device));
    if (!props)
        return {};
    const GValue* v = gst_structure_get_value(props.get(), name);
    if (!v)
        return {};
    if (G_VALUE_HOLDS_STRING(v))
        return g_value_get_string(v) ? g_value_get_string(v) : "";
    gst::String text(gst_value_serialize(v));
    return text ? text.get() : "";
}

// What names the source across providers.
struct SourceKeys {
    std::string serial;  // PipeWire node serial
    std::string v4l2;    // V4L2 device node
};

SourceKeys KeysOf(GstDevice* device)
{
    SourceKeys keys;
    keys.serial = Property(device, "object.serial");
    keys.v4l2 = Property(device, "api.v4l2.path");
    if (keys.v4l2.empty() && ProviderOf(device) == DeviceProvider::V4l2)
        keys.v4l2 = Property(device, "device.path");
    return keys;
}

bool IsPlaybackMonitor(GstDevice* device)
{
    return Property(device, "device.class") == "monitor";
}

int Precedence(DeviceProvider p, bool video)
{
    if (video) {
        switch (p) {
        case DeviceProvider::PipeWire: return 0;
        case DeviceProvider::V4l2: return 1;
        default: return 2;
        }
    }
    switch (p) {
    case DeviceProvider::PulseAudio: return 0;
    case DeviceProvider::PipeWire: return 1;
    default: return 2;
    }
}

}  // namespace

DeviceProvider ProviderOf(GstDevice* device)
{
    const char* type = G_OBJECT_TYPE_NAME(device);
    if (std::strcmp(type, "GstPipeWireDevice") == 0)
        return DeviceProvider::PipeWire;
    if (std::strcmp(type, "GstPulseDevice") == 0)
        return DeviceProvider::PulseAudio;
    if (std::strcmp(type, "GstV4l2Device") == 0)
        return DeviceProvider::V4l2;
    if (std::strcmp(type, "GstAlsaDevice") == 0)
        return DeviceProvider::Alsa;
    return DeviceProvider::Other;
}

bool SameSource(GstDevice* a, GstDevice* b)
{
    if (a == b)
        return true;
    const SourceKeys ka = KeysOf(a), kb = KeysOf(b);
    return (!ka.serial.empty() && ka.serial == kb.serial) || (!ka.v4l2.empty() && ka.v4l2 == kb.v4l2);
}

std::vector<gst::Device> OneRowPerSource(const std::vector<gst::Device>& devices, bool video)
{
    std::vector<gst::Device> rows;
    for (const gst::Device& d : devices) {
        if (IsPlaybackMonitor(d.get()))
            continue;
        bool merged = false;
        for (gst::Device& row : rows) {
            if (!SameSource(row.get(), d.get()))
                continue;
            if (Precedence(ProviderOf(d.get()), video) < Precedence(ProviderOf(row.get()), video))
                row = d;
            merged = true;
            break;
        }
        if (!merged)
            rows.push_back(d);
    }
    return rows;
}
