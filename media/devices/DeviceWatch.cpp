// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceWatch.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

QPointer<DeviceWatch>& TheWatch()
{
    static QPointer<DeviceWatch> instance;
    return instance;
}

constexpr const char* kPipeWireFactory = "pipewiredeviceprovider";
constexpr const char* kPulseFactory = "pulsedeviceprovider";

bool IsCapture(GstDevice* device)
{
    return gst_device_has_classes(device, "Video/Source") || gst_device_has_classes(device, "Audio/Source");
}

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

// Whether a PulseAudio provider's server is PipeWire's (pipewire-pulse): its
// sources carry PipeWire's object serials. One without devices counts as
// PipeWire's too: asking it again costs nothing.
bool ServedByPipeWireDevices(GstDeviceProvider* provider)
{
    gst::ObjectList devices(gst_device_provider_get_devices(provider));
    if (!devices)
        return true;
    for (GList* l = devices.get(); l; l = l->next) {
        gst::Structure props(gst_device_get_properties(GST_DEVICE(l->data)));
        if (props && gst_structure_has_field(props.get(), "object.serial"))
            return true;
    }
    return false;
}

}  // namespace

// One device provider, and what it speaks to.
struct DeviceWatch::Slot {
    enum class Kind { Plain, PipeWire, PulseAudio };
    Kind kind = Kind::Plain;
    std::string factory;
    // Null for PipeWire while no daemon answers.
    gst::Object<GstDeviceProvider> provider;
    int fd = -1;                        // PipeWire: the provider's connection, kept open for good
    DeviceService::SocketFile socket;   // PulseAudio: the server's socket it started with
    bool waitsForPipeWire = false;      // PulseAudio: started again once a PipeWire daemon answers
    gst::Bus bus;
    QSocketNotifier* notifier = nullptr;

    // A start under way on a thread of its own.
    struct Starting {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    std::shared_ptr<Starting> starting;
    std::thread starter;

    bool Busy() const
    {
        if (!starting)
            return false;
        std::lock_guard<std::mutex> lock(starting->lock);
        return !starting->finished;
    }
    bool Started() const { return provider && !Busy() && gst_device_provider_is_started(provider.get()); }
    // Joins a start that has finished.
    void Settle()
    {
        if (starting && !Busy()) {
            starter.join();
            starting.reset();
        }
    }
};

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

DeviceWatch::DeviceWatch(QObject* parent) : QObject(parent)
{
    // Every provider of cameras or audio inputs, in rank order, as GStreamer's
    // device monitor takes them (rank 1 and above).
    GList* factories = gst_device_provider_factory_list_get_device_providers(GstRank(1));
    for (GList* l = factories; l; l = l->next) {
        GstDeviceProviderFactory* factory = GST_DEVICE_PROVIDER_FACTORY(l->data);
        if (!gst_device_provider_factory_has_classes(factory, "Video/Source") &&
            !gst_device_provider_factory_has_classes(factory, "Audio/Source"))
            continue;
        auto slot = std::make_unique<Slot>();
        slot->factory = GST_OBJECT_NAME(factory);
        if (slot->factory == kPipeWireFactory)
            slot->kind = Slot::Kind::PipeWire;
        else if (slot->factory == kPulseFactory)
            slot->kind = Slot::Kind::PulseAudio;
        // A provider exists once per process: this is the factory's own. A
        // PipeWire provider is made anew for each connection instead.
        if (slot->kind != Slot::Kind::PipeWire)
            slot->provider = gst::Object<GstDeviceProvider>(gst_device_provider_factory_get(factory), gst::Adopt);
        if (slot->kind == Slot::Kind::PipeWire || slot->provider)
            slots_.push_back(std::move(slot));
    }
    gst_plugin_feature_list_free(factories);

    for (const auto& slot : slots_) {
        switch (slot->kind) {
        case Slot::Kind::Plain:
            Start(*slot);
            break;
        case Slot::Kind::PipeWire:
            CheckPipeWire(*slot);
            break;
        case Slot::Kind::PulseAudio:
            CheckPulse(*slot, true);
            break;
        }
    }
    serviceCheck_ = new QTimer(this);
    serviceCheck_->setInterval(kServiceCheckMs);
    connect(serviceCheck_, &QTimer::timeout, this, [this] { CheckServices(false); });
    serviceCheck_->start();
}

DeviceWatch::~DeviceWatch()
{
    // The watch lives as long as the program, and its providers are left
    // running for the process's end to stop. Stopping GStreamer's PipeWire
    // provider (PipeWire 0.3.65) tears its registry down while its loop
    // thread still runs, and the heap is corrupted in about one exit in
    // ten after a recording through PipeWire (the loop thread aborts in
    // tcache_thread_shutdown as it ends). A started provider may not be
    // released either, nor may a PipeWire provider's connection be closed.
    for (auto* list : {&slots_, &retired_}) {
        for (auto& slot : *list) {
            delete slot->notifier;
            slot->notifier = nullptr;
            if (slot->starter.joinable()) {
                if (slot->Busy())
                    slot->starter.detach();  // a daemon that never answered: the process's end stops it
                else
                    slot->starter.join();
            }
            if (slot->provider && gst_device_provider_is_started(slot->provider.get()))
                static_cast<void>(slot->provider.release());
        }
    }
}

void DeviceWatch::Listen(Slot& slot)
{
    if (slot.notifier || !slot.provider)
        return;
    slot.bus = gst::Bus(gst_device_provider_get_bus(slot.provider.get()), gst::Adopt);
    GPollFD pollFd{};
    gst_bus_get_pollfd(slot.bus.get(), &pollFd);
    slot.notifier = new QSocketNotifier(pollFd.fd, QSocketNotifier::Read, this);
    Slot* s = &slot;
    connect(slot.notifier, &QSocketNotifier::activated, this, [this, s] { DrainBus(s); });
}

void DeviceWatch::Start(Slot& slot)
{
    Listen(slot);
    if (slot.kind == Slot::Kind::Plain) {
        // Starting waits for the provider's first look at the system; one
        // that cannot start fails at once and is tried again at the next list.
        gst_device_provider_start(slot.provider.get());
        return;
    }
    // A daemon's provider waits for the daemon's answer: on a thread of its
    // own, and for the window at most the bound.
    auto starting = std::make_shared<Slot::Starting>();
    slot.starting = starting;
    gst::Object<GstDeviceProvider> provider = slot.provider;
    slot.starter = std::thread([starting, provider] {
        gst_device_provider_start(provider.get());
        std::lock_guard<std::mutex> lock(starting->lock);
        starting->finished = true;
        starting->done.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(starting->lock);
        starting->done.wait_for(lock, std::chrono::milliseconds(kStartBoundMs), [&] { return starting->finished; });
    }
    if (slot.Busy())
        qCWarning(lcDevices).noquote() << QStringLiteral("%1: no answer from its daemon within %2 ms; its devices come when it answers")
                                              .arg(QString::fromStdString(slot.factory))
                                              .arg(kStartBoundMs);
    slot.Settle();
}

void DeviceWatch::ReportGone(Slot& slot)
{
    if (!slot.provider)
        return;
    gst::ObjectList devices(gst_device_provider_get_devices(slot.provider.get()));
    for (GList* l = devices.get(); l; l = l->next)
        if (IsCapture(GST_DEVICE(l->data)))
            emit DeviceRemoved(GST_DEVICE(l->data));
}

bool DeviceWatch::ServedByPipeWire(const Slot& slot)
{
    return slot.provider && ServedByPipeWireDevices(slot.provider.get());
}

void DeviceWatch::CheckPipeWire(Slot& slot)
{
    slot.Settle();
    if (slot.fd >= 0 && !slot.Busy() && DeviceService::HungUp(slot.fd)) {
        qCInfo(lcDevices) << "the PipeWire daemon has gone: its devices are gone with it";
        delete slot.notifier;
        slot.notifier = nullptr;
        ReportGone(slot);
        // Left running, as every PipeWire provider (see the destructor), and
        // never asked again; its connection stays open so that no later one
        // is given its number (GStreamer's PipeWire elements share a
        // connection by its number).
        auto retired = std::make_unique<Slot>();
        retired->kind = slot.kind;
        retired->factory = slot.factory;
        retired->provider = std::move(slot.provider);
        retired->fd = std::exchange(slot.fd, -1);
        retired->bus = std::move(slot.bus);
        retired_.push_back(std::move(retired));
        // pipewire-pulse runs on, but serves each of its clients through a
        // connection to the daemon: the PulseAudio provider's was cut off
        // with it, and its list stays as it was. It is started again once a
        // daemon answers.
        for (const auto& pulse : slots_)
            if (pulse->kind == Slot::Kind::PulseAudio && pulse->Started() && ServedByPipeWire(*pulse)) {
                qCInfo(lcDevices) << "the PulseAudio server runs on PipeWire: its devices are gone with the daemon";
                ReportGone(*pulse);
                gst_device_provider_stop(pulse->provider.get());
                pulse->waitsForPipeWire = true;
            }
    }
    if (slot.fd >= 0)
        return;
    const int fd = DeviceService::Connect(DeviceService::PipeWireSocket());
    if (fd < 0)
        return;
    gst::Object<GstDeviceProvider> factoryOwn(gst_device_provider_factory_get_by_name(kPipeWireFactory), gst::Adopt);
    if (!factoryOwn) {
        ::close(fd);
        return;
    }
    GObject* made = static_cast<GObject*>(g_object_new(G_OBJECT_TYPE(factoryOwn.get()), "fd", fd, nullptr));
    slot.provider = gst::Object<GstDeviceProvider>(GST_DEVICE_PROVIDER(gst_object_ref_sink(made)), gst::Adopt);
    slot.fd = fd;
    qCInfo(lcDevices) << "the PipeWire daemon answers: its devices are listed through a connection of their own";
    Start(slot);
    for (const auto& pulse : slots_)
        pulse->waitsForPipeWire = false;
}

void DeviceWatch::CheckPulse(Slot& slot, bool thorough)
{
    slot.Settle();
    if (slot.Busy())
        return;
    const QString path = DeviceService::PulseSocket();
    if (path.isEmpty()) {
        // A server the watch cannot look at (not on a local socket): started
        // as any provider, when a list is made.
        if (thorough && !gst_device_provider_is_started(slot.provider.get()))
            Start(slot);
        return;
    }
    const DeviceService::SocketFile socket = DeviceService::FileOf(path);
    if (slot.Started()) {
        const bool restarted = socket != slot.socket;
        if (!restarted && !(thorough && !DeviceService::Answers(path)))
            return;
        qCInfo(lcDevices).noquote() << (restarted ? "the PulseAudio server was started again"
                                                  : "the PulseAudio server has gone: its devices are gone with it");
        ReportGone(slot);
        gst_device_provider_stop(slot.provider.get());
    }
    if (slot.waitsForPipeWire || !socket.exists || !DeviceService::Answers(path))
        return;
    slot.socket = socket;
    Start(slot);
}

void DeviceWatch::CheckServices(bool thorough)
{
    for (const auto& slot : slots_) {
        if (slot->kind == Slot::Kind::PipeWire)
            CheckPipeWire(*slot);
        else if (slot->kind == Slot::Kind::PulseAudio)
            CheckPulse(*slot, thorough);
    }
}

namespace {

// The providers whose reports are left out, as GStreamer's own monitor leaves
// them out (a provider that covers another hides it: PulseAudio hides ALSA,
// PipeWire hides V4L2), except that PipeWire does not hide PulseAudio: the
// device lists take a microphone through PulseAudio (DeviceRows.h).
std::set<std::string> HiddenProviders(const std::vector<gst::Device>& devices)
{
    std::set<GstDeviceProvider*> reporting;
    std::vector<gst::Object<GstDeviceProvider>> held;
    for (const gst::Device& d : devices) {
        gst::Object<GstObject> parent(gst_object_get_parent(GST_OBJECT(d.get())), gst::Adopt);
        if (parent && GST_IS_DEVICE_PROVIDER(parent.get()) &&
            reporting.insert(GST_DEVICE_PROVIDER(parent.get())).second)
            held.emplace_back(GST_DEVICE_PROVIDER(parent.get()), gst::AddRef);
    }
    std::set<std::string> hidden;
    for (GstDeviceProvider* provider : reporting) {
        GstDeviceProviderFactory* factory = gst_device_provider_get_factory(provider);
        const std::string name = factory ? GST_OBJECT_NAME(factory) : "";
        gchar** names = gst_device_provider_get_hidden_providers(provider);
        for (gchar** n = names; n && *n; ++n)
            if (!(name == kPipeWireFactory && std::strcmp(*n, kPulseFactory) == 0))
                hidden.insert(*n);
        g_strfreev(names);
    }
    return hidden;
}

}  // namespace

std::vector<gst::Device> DeviceWatch::Running() const
{
    std::vector<gst::Device> devices;
    for (const auto& slot : slots_) {
        if (!slot->Started())
            continue;
        gst::ObjectList list(gst_device_provider_get_devices(slot->provider.get()));
        for (GList* l = list.get(); l; l = l->next)
            if (IsCapture(GST_DEVICE(l->data)))
                devices.emplace_back(GST_DEVICE(l->data), gst::AddRef);
    }
    return devices;
}

std::vector<gst::Device> DeviceWatch::Devices(const char* deviceClass)
{
    CheckServices(true);
    for (const auto& slot : slots_)
        if (slot->kind == Slot::Kind::Plain && !gst_device_provider_is_started(slot->provider.get()))
            Start(*slot);
    const std::vector<gst::Device> running = Running();
    const std::set<std::string> hidden = HiddenProviders(running);
    std::vector<gst::Device> out;
    for (const gst::Device& device : running)
        if (gst_device_has_classes(device.get(), deviceClass) && !hidden.count(ProviderName(device.get())))
            out.push_back(device);
    return out;
}

gst::Device DeviceWatch::Find(const DeviceIdentity& identity) const
{
    if (identity.IsEmpty())
        return {};
    for (const gst::Device& d : Running())
        if (DeviceIdentity::Of(d.get()) == identity)
            return d;
    return {};
}

bool DeviceWatch::Present(const DeviceIdentity& identity) const
{
    bool anyStarted = false;
    for (const auto& slot : slots_)
        anyStarted = anyStarted || slot->Started();
    return !anyStarted || bool(Find(identity));
}

void DeviceWatch::DrainBus(Slot* slot)
{
    if (!slot->bus)
        return;
    gst::Bus bus = slot->bus;
    while (gst::Message message{gst_bus_pop(bus.get()), gst::Adopt}) {
        GstDevice* raw = nullptr;
        const GstMessageType type = GST_MESSAGE_TYPE(message.get());
        if (type == GST_MESSAGE_DEVICE_ADDED)
            gst_message_parse_device_added(message.get(), &raw);
        else if (type == GST_MESSAGE_DEVICE_REMOVED)
            gst_message_parse_device_removed(message.get(), &raw);
        gst::Device device(raw, gst::Adopt);
        if (!device || !IsCapture(device.get()))
            continue;
        if (type == GST_MESSAGE_DEVICE_ADDED)
            emit DeviceAdded(device.get());
        else
            emit DeviceRemoved(device.get());
    }
}
