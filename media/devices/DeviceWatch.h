// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture devices as the system has them now, kept up to date for the
// whole run: one started GStreamer device monitor for cameras and audio
// inputs (so that every provider follows its own hot-plug events), whose bus
// is read on the UI thread through a socket notifier, as the graph's bus is.
//
// There is one watch per process, made on first use and stopped when the
// application object goes away: the PipeWire device provider of Debian 12
// corrupts memory when it is started and stopped again and again in one
// process, so it is started once.
//
// The lists come from the providers that run; none is probed. A provider
// that could not start (PulseAudio's without a sound server) is left out
// and tried again when a list is made; GStreamer's monitor would instead
// probe it at every query, and each failed probe of PulseAudio's leaves a
// pipe pair and a memfd open, so that a program making lists at every start
// runs out of open files.
//
// UI thread only. See DeviceRows.h for what a list shows of the devices.

#include "media/gst/GstPtr.h"
#include <QObject>
#include <vector>

class QSocketNotifier;

class DeviceWatch : public QObject {
    Q_OBJECT
public:
    // The process's watch; made (and its monitor started) on first use.
    // Needs the application object; a child of it.
    static DeviceWatch& Instance();
    // Whether this process has made its watch yet.
    static bool HasInstance();

    ~DeviceWatch() override;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // The devices of the class ("Video/Source", "Audio/Source") present now,
    // in the monitor's order, less those of providers that another provider
    // covers (as GStreamer's monitor leaves them out: PulseAudio covers ALSA,
    // PipeWire covers V4L2), except that PulseAudio's stay beside PipeWire's.
    // Providers that could not start so far are tried again first (a sound
    // server started since the watch); one that starts now stays started
    // with the watch.
    std::vector<gst::Device> Devices(const char* deviceClass);
    // Whether the device is still present (it, or a report of the same source
    // by the same provider). When no provider could be started the watch
    // cannot tell, and every device counts as present. Opens nothing.
    bool Present(GstDevice* device) const;

signals:
    // A device went away (unplugged, node destroyed). The pointer is valid
    // during the call only.
    void DeviceRemoved(GstDevice* device);

private:
    explicit DeviceWatch(QObject* parent);
    void DrainBus();
    // The monitor's providers, in its order.
    std::vector<gst::Object<GstDeviceProvider>> Providers() const;
    // The devices the running providers hold, in the monitor's order.
    std::vector<gst::Device> Running() const;
    // Starts the monitor's providers that do not run (a failed start opens
    // nothing that stays open).
    void StartStoppedProviders();

    gst::DeviceMonitor monitor_;
    gst::Bus bus_;
    bool started_ = false;
    QSocketNotifier* notifier_ = nullptr;
    // Providers started after the monitor (the monitor does not stop them).
    std::vector<gst::Object<GstDeviceProvider>> lateStarted_;
};
