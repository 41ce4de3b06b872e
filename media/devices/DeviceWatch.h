// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture devices as the system has them now, kept up to date for the
// whole run: every GStreamer device provider for cameras and audio inputs is
// started once (so that it follows its own hot-plug events), and its bus is
// read on the UI thread through a socket notifier, as the graph's bus is.
//
// There is one watch per process, made on first use and kept until the
// process ends: the PipeWire device provider of Debian 12 corrupts memory
// when it is stopped, so no PipeWire provider is ever stopped.
//
// The device services. The PipeWire and PulseAudio providers do not notice
// their daemon going away (DeviceService.h); the watch looks at the daemons
// twice a second and whenever a list is made:
//  - PipeWire: each provider is given a connection the watch made, and
//    every element made from its devices shares it. When the daemon hangs
//    up, the provider's devices are reported removed and the provider is
//    retired (left running, never asked again); once a daemon answers
//    again, a new provider with a new connection takes its place and
//    reports the devices as they come.
//  - PulseAudio: when its server's socket is a new one (the server started
//    again), or when asked and the server no longer answers, its devices are
//    reported removed, the provider is stopped, and started again once the
//    server answers. pipewire-pulse outlives a PipeWire daemon, but its
//    clients' connections go with the daemon: when the PipeWire daemon goes,
//    a PulseAudio provider of pipewire-pulse is stopped the same way, and
//    started again once a PipeWire daemon answers.
// A provider of a daemon is started on a thread of its own and waited for
// at most kStartBoundMs: a daemon that does not answer never freezes the
// window; its devices come as it reports them.
//
// The lists come from the providers that run; none is probed. A provider
// that could not start (PulseAudio's without a sound server) is left out
// and tried again when a list is made; GStreamer's device monitor would
// instead probe it at every query, and each failed probe of PulseAudio's
// leaves a pipe pair and a memfd open, so that a program making lists at
// every start runs out of open files.
//
// UI thread only. See DeviceRows.h for what a list shows of the devices, and
// DeviceIdentity.h for what makes two reports the same device.

#include "media/devices/DeviceIdentity.h"
#include "media/gst/GstPtr.h"
#include <QObject>
#include <memory>
#include <vector>

class QTimer;

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    // How long a list waits for a daemon's provider to start.
    static constexpr int kStartBoundMs = 2000;
    // How often the daemons are looked at.
    static constexpr int kServiceCheckMs = 500;

    // The process's watch; made (and its providers started) on first use.
    // Needs the application object; a child of it.
    static DeviceWatch& Instance();
    // Whether this process has made its watch yet.
    static bool HasInstance();

    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // The devices of the class ("Video/Source", "Audio/Source") present now,
    // in the providers' order, less those of providers that another provider
    // covers (as GStreamer's monitor leaves them out: PulseAudio covers ALSA,
    // PipeWire covers V4L2), except that PulseAudio's stay beside PipeWire's.
    // The daemons are looked at first, and providers that could not start so
    // far are tried again (a sound server started since the watch).
    std::vector<gst::Device> Devices(const char* deviceClass);
    // The report of the device `identity` names by a provider that runs and
    // speaks to the daemon that runs now; null when it is not connected.
    gst::Device Find(const DeviceIdentity& identity) const;
    // Whether that device is connected. When no provider could be started
    // the watch cannot tell, and every device counts as present. Opens
    // nothing.
    bool Present(const DeviceIdentity& identity) const;
    // Looks at the daemons now (see above); `thorough` also asks a
    // PulseAudio server whether it still answers.
    void CheckServices(bool thorough = false);

signals:
    // A device went away (unplugged, node destroyed, its daemon gone), or
    // came (plugged in, a daemon's provider started). The pointer is valid
    // during the call only.
    void DeviceRemoved(GstDevice* device);
    void DeviceAdded(GstDevice* device);

private:
    struct Slot;

    explicit DeviceWatch(QObject* parent);
    void DrainBus(Slot* slot);
    // Starts a slot's provider, waiting for it at most the bound when it
    // speaks to a daemon.
    void Start(Slot& slot);
    void CheckPipeWire(Slot& slot);
    void CheckPulse(Slot& slot, bool thorough);
    static bool ServedByPipeWire(const Slot& slot);
    // Reports every device of the slot's provider removed.
    void ReportGone(Slot& slot);
    void Listen(Slot& slot);
    // The devices the current providers hold, in the providers' order.
    std::vector<gst::Device> Running() const;

    std::vector<std::unique_ptr<Slot>> slots_;
    // PipeWire providers whose daemon went away: never stopped or released.
    std::vector<std::unique_ptr<Slot>> retired_;
    QTimer* serviceCheck_ = nullptr;
};
