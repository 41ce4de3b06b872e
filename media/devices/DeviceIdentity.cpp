// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceIdentity.h"
#include "media/gst/GstPtr.h"

#include <algorithm>
#include <initializer_list>

namespace {

QString Property(const GstStructure* properties, const char* name)
{
    const GValue* v = properties ? gst_structure_get_value(properties, name) : nullptr;
    if (!v)
        return {};
    if (G_VALUE_HOLDS_STRING(v))
        return QString::fromUtf8(g_value_get_string(v));
    gst::String text(gst_value_serialize(v));
    return text ? QString::fromUtf8(text.get()) : QString();
}

// "name=value" for each property the device has, in the order given.
QStringList Fields(const GstStructure* properties, std::initializer_list<const char*> names)
{
    QStringList fields;
    for (const char* name : names)
        if (const QString value = Property(properties, name); !value.isEmpty())
            fields << QString::fromUtf8(name) + QLatin1Char('=') + value;
    return fields;
}

// Numbers a stack gives a device anew at every plug.
bool Volatile(const char* name)
{
    for (const char* v : {"object.serial", "object.id", "node.id", "device.id", "client.id"})
        if (g_strcmp0(name, v) == 0)
            return true;
    return false;
}

QStringList StableFields(const GstStructure* properties)
{
    QStringList fields;
    if (!properties)
        return fields;
    for (int i = 0; i < gst_structure_n_fields(properties); ++i) {
        const char* name = gst_structure_nth_field_name(properties, guint(i));
        if (!Volatile(name))
            fields << Fields(properties, {name});
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

}  // namespace

DeviceIdentity DeviceIdentity::From(DeviceProvider provider, const GstStructure* properties,
                                    const QString& displayName, const QString& deviceClass,
                                    const QString& sourceName)
{
    DeviceIdentity id;
    id.provider_ = provider;
    id.deviceClass_ = deviceClass;
    switch (provider) {
    case DeviceProvider::PipeWire:
        if (const QString node = Property(properties, "node.name"); !node.isEmpty())
            id.key_ << QStringLiteral("node.name=") + node
                    << Fields(properties, {"device.serial", "device.bus-path", "api.v4l2.cap.bus_info"});
        break;
    case DeviceProvider::PulseAudio:
        if (!sourceName.isEmpty())
            id.key_ << QStringLiteral("source=") + sourceName;
        break;
    case DeviceProvider::V4l2:
        id.key_ = Fields(properties, {"device.serial", "device.bus_path", "v4l2.device.bus_info", "v4l2.device.card"});
        break;
    case DeviceProvider::Alsa:
        id.key_ = Fields(properties, {"alsa.long_card_name", "alsa.device", "device.serial", "device.bus_path"});
        break;
    case DeviceProvider::Other:
        break;
    }
    // Whatever a stack leaves out, a device still has its name and what its
    // provider says of it, less the numbers that change at every plug.
    if (id.key_.isEmpty() && !displayName.isEmpty())
        id.key_ << QStringLiteral("name=") + displayName << StableFields(properties);
    return id;
}

DeviceIdentity DeviceIdentity::Of(GstDevice* device)
{
    if (!device)
        return {};
    const DeviceProvider provider = ProviderOf(device);
    gst::Structure properties(gst_device_get_properties(device));
    gst::String name(gst_device_get_display_name(device));
    gst::String cls(gst_device_get_device_class(device));
    QString sourceName;
    if (provider == DeviceProvider::PulseAudio &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar* internal = nullptr;
        g_object_get(device, "internal-name", &internal, nullptr);
        sourceName = QString::fromUtf8(internal);
        g_free(internal);
    }
    return From(provider, properties.get(), QString::fromUtf8(name.get()), QString::fromUtf8(cls.get()), sourceName);
}

QString DeviceIdentity::Text() const
{
    return deviceClass_ + QLatin1Char(' ') + key_.join(QLatin1Char(' '));
}
