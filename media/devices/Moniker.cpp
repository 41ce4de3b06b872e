// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/Moniker.h"
#include "media/devices/DeviceWatch.h"

Moniker::Moniker(gst::Device device, DeviceWatch* watch) : device_(std::move(device)), watch_(watch) {}

DeviceWatch* Moniker::Watch() const
{
    return watch_.data();
}

bool Moniker::Present() const
{
    return !watch_ || watch_->Present(device_.get());
}

QString Moniker::FriendlyName() const
{
    gst::String name(gst_device_get_display_name(device_.get()));
    return QString::fromUtf8(name.get());
}

QString Moniker::DisplayName() const
{
    gst::String cls(gst_device_get_device_class(device_.get()));
    QString text = QString::fromUtf8(cls.get()) + QLatin1Char(':') + FriendlyName();
    gst::Structure props(gst_device_get_properties(device_.get()));
    if (props) {
        gst::String s(gst_structure_to_string(props.get()));
        text += QLatin1Char(':') + QString::fromUtf8(s.get());
    }
    return text;
}

gst::Element Moniker::BindToObject() const
{
    return gst::Element(gst_device_create_element(device_.get(), nullptr), gst::Adopt);
}
