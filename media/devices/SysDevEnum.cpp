// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/SysDevEnum.h"

#include "base/Exceptions.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceWatch.h"
#include "media/formats/Guids.h"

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

}  // namespace

TSysDevEnum::TSysDevEnum(const Guid& category) : category_(category)
{
    const char* cls = DeviceClassOf(category_);
    if (!cls)
        return;
    devices_ = OneRowPerSource(DeviceWatch::Instance().Devices(cls), category_ == CLSID_VideoInputDeviceCategory);
    for (const gst::Device& d : devices_) {
        gst::String name(gst_device_get_display_name(d.get()));
        names_.push_back(QString::fromUtf8(name.get()));
    }
    if (!lcDevices().isInfoEnabled())
        return;
    qCInfo(lcDevices).noquote() << QStringLiteral("%1: %2 found").arg(QString::fromUtf8(cls)).arg(devices_.size());
    for (size_t i = 0; i < devices_.size(); ++i) {
        gst::Structure properties(gst_device_get_properties(devices_[i].get()));
        gst::String text(properties ? gst_structure_to_string(properties.get()) : nullptr);
        qCInfo(lcDevices).noquote() << QStringLiteral("  %1: %2 [%3]")
                                           .arg(i)
                                           .arg(names_[i], text ? QString::fromUtf8(text.get()) : QString());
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
    if (index < 0 || index >= CountFilters())
        return nullptr;
    return std::make_shared<const Moniker>(devices_[size_t(index)], &DeviceWatch::Instance());
}
