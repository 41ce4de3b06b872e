// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceWatch.h"
#include "media/devices/DeviceRows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace {
struct StrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
};

QPointer<DeviceWatch>& TheWatch()
{
    static QPointer<DeviceWatch> instance;
    return instance;
}
}  // namespace

DeviceWatch& DeviceWatch::Instance()
{
    if (!TheWatch())
        TheWatch() = new DeviceWatch(QCoreApplication::instance());
    return *TheWatch();
}

bool DeviceWatch::HasInstance()
{
    return !TheWatch().isNull();
}

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent), monitor_(gst_device_monitor_new(), gst::Adopt)
{
    // Every provider's devices; which providers a list leaves out is decided
    // here (Devices()), not by the monitor.
    g_object_set(monitor_.get(), "show-all", TRUE, nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Source", nullptr);
    // Starting waits for each provider's first look at the system; a provider
    // whose daemon is not running fails at once and is left out.
    started_ = gst_device_monitor_start(monitor_.get());
    if (!started_)
        return;
    bus_ = gst::Bus(gst_device_monitor_get_bus(monitor_.get()), gst::Adopt);
    GPollFD pollFd{};
    gst_bus_get_pollfd(bus_.get(), &pollFd);
    notifier_ = new QSocketNotifier(pollFd.fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DeviceWatch::DrainBus);
}

DeviceWatch::~DeviceWatch()
{
    delete notifier_;
    // The watch lives as long as the program, and its providers are left
    // running for the process's end to stop. Stopping GStreamer's PipeWire
    // provider (PipeWire 0.3.65) tears its registry down while its loop
    // thread still runs, and the heap is corrupted in about one exit in
    // ten after a recording through PipeWire (the loop thread aborts in
    // tcache_thread_shutdown as it ends). A started monitor may not be
    // released, so its reference is kept too.
    if (started_ || !lateStarted_.empty()) {
        static_cast<void>(monitor_.release());
        for (gst::Object<GstDeviceProvider>& provider : lateStarted_)
            static_cast<void>(provider.release());
    }
}

namespace {

// The factory name of the provider that reported the device ("" if unknown):
// a provider is the parent of the devices it reports.
std::string ProviderName(GstDevice* device)
{
    gst::Object<GstObject> parent(gst_object_get_parent(GST_OBJECT(device)), gst::Adopt);
    if (!parent || !GST_IS_DEVICE_PROVIDER(parent.get()))
        return {};
    GstDeviceProviderFactory* factory = gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent.get()));
    return factory ? GST_OBJECT_NAME(factory) : "";
}

// The providers whose reports are left out, as GStreamer's own monitor leaves
// them out (a provider that covers another hides it: PulseAudio hides ALSA,
// PipeWire hides V4L2), except that PipeWire does not hide PulseAudio: the
// device lists take a microphone through PulseAudio (DeviceRows.h).
std::set<std::string> HiddenProviders(const std::vector<GstDevice*>& devices)
{
    std::set<std::string> reporting, hidden;
    for (GstDevice* d : devices)
        reporting.insert(ProviderName(d));
    for (const std::string& name : reporting) {
        if (name.empty())
            continue;
        gst::Object<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name(name.c_str()), gst::Adopt);
        if (!provider)
            continue;
        gchar** names = gst_device_provider_get_hidden_providers(provider.get());
        for (gchar** n = names; n && *n; ++n)
            if (!(name == "pipewiredeviceprovider" && std::strcmp(*n, "pulsedeviceprovider") == 0))
                hidden.insert(*n);
        g_strfreev(names);
    }
    return hidden;
}

}  // namespace

std::vector<gst::Object<GstDeviceProvider>> DeviceWatch::Providers() const
{
    std::vector<gst::Object<GstDeviceProvider>> providers;
    std::unique_ptr<gchar*, StrvFree> names(gst_device_monitor_get_providers(monitor_.get()));
    for (gchar** name = names.get(); name && *name; ++name) {
        // A provider exists once per process: this is the monitor's own.
        gst::Object<GstDeviceProvider> provider(gst_device_provider_factory_get_by_name(*name), gst::Adopt);
        if (provider)
            providers.push_back(std::move(provider));
    }
    return providers;
}

std::vector<gst::Device> DeviceWatch::Running() const
{
    // What gst_device_monitor_get_devices gives, without its probe of every
    // provider that is not running (see the header).
    std::vector<gst::Device> devices;
    for (const gst::Object<GstDeviceProvider>& provider : Providers()) {
        if (!gst_device_provider_is_started(provider.get()))
            continue;
        gst::ObjectList list(gst_device_provider_get_devices(provider.get()));
        for (GList* l = list.get(); l; l = l->next) {
            GstDevice* device = static_cast<GstDevice*>(l->data);
            if (gst_device_has_classes(device, "Video/Source") || gst_device_has_classes(device, "Audio/Source"))
                devices.emplace_back(device, gst::AddRef);
        }
    }
    return devices;
}

void DeviceWatch::StartStoppedProviders()
{
    for (gst::Object<GstDeviceProvider>& provider : Providers())
        if (!gst_device_provider_is_started(provider.get()) && gst_device_provider_start(provider.get()))
            lateStarted_.push_back(std::move(provider));
}

std::vector<gst::Device> DeviceWatch::Devices(const char* deviceClass)
{
    StartStoppedProviders();
    const std::vector<gst::Device> running = Running();
    std::vector<GstDevice*> all;
    for (const gst::Device& device : running)
        all.push_back(device.get());
    const std::set<std::string> hidden = HiddenProviders(all);
    std::vector<gst::Device> out;
    for (const gst::Device& device : running)
        if (gst_device_has_classes(device.get(), deviceClass) && !hidden.count(ProviderName(device.get())))
            out.push_back(device);
    return out;
}

bool DeviceWatch::Present(GstDevice* device) const
{
    if (!started_)
        return true;
    for (const gst::Device& d : Running())
        if (SameDevice(d.get(), device))
            return true;
    return false;
}

void DeviceWatch::DrainBus()
{
    while (gst::Message message{gst_bus_pop(bus_.get()), gst::Adopt}) {
        if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_DEVICE_REMOVED)
            continue;
        GstDevice* raw = nullptr;
        gst_message_parse_device_removed(message.get(), &raw);
        gst::Device device(raw, gst::Adopt);
        emit DeviceRemoved(device.get());
    }
}
