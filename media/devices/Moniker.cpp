// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/Moniker.h"
#include "media/devices/DeviceWatch.h"

Moniker::Moniker(gst::Device device, DeviceWatch* watch)
    : device_(std::move(device)), identity_(DeviceIdentity::Of(device_.get())), watch_(watch)
{
}

DeviceWatch* Moniker::Watch() const
{
    return watch_.data();
}

gst::Device Moniker::Device() const
{
    if (watch_)
        if (gst::Device now = watch_->Find(identity_))
            return now;
    return device_;
}

bool Moniker::Present() const
{
    return !watch_ || watch_->Present(identity_);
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
    const gst::Device device = Device();
    return gst::Element(gst_device_create_element(device.get(), nullptr), gst::Adopt);
}
