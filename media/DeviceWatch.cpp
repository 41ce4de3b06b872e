#include "media/DeviceWatch.h"
#include "media/DeviceRows.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

namespace {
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
    if (started_)
        gst_device_monitor_stop(monitor_.get());
}

std::vector<gst::Device> DeviceWatch::Devices(const char* deviceClass) const
{
    std::vector<gst::Device> out;
    // Started: the providers' current devices; otherwise each provider probes.
    gst::ObjectList devices(gst_device_monitor_get_devices(monitor_.get()));
    for (GList* l = devices.get(); l; l = l->next) {
        auto* device = static_cast<GstDevice*>(l->data);
        if (gst_device_has_classes(device, deviceClass))
            out.emplace_back(device, gst::AddRef);
    }
    return out;
}

bool DeviceWatch::Present(GstDevice* device) const
{
    if (!started_)
        return true;
    gst::ObjectList devices(gst_device_monitor_get_devices(monitor_.get()));
    for (GList* l = devices.get(); l; l = l->next)
        if (SameDevice(static_cast<GstDevice*>(l->data), device))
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
