// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording's camera or microphone that goes away and comes back.
//
// A device that goes away during a take (its cable pulled, its node
// destroyed, its daemon ended) ends nothing: its source is taken out of the
// graph, the file writer's keep-alive fills its stream in meanwhile
// (media/writer/KeepAlive.h), and the status log says once that it was
// disconnected and that it is recorded again when it is connected again.
// When the same device (media/devices/DeviceIdentity.h) is reported again, a
// new source of it takes the old one's place with the format chosen for the
// take, and its picture or sound goes on in the same file, placed by the
// pipeline's clock; that is said once too. A device that comes back without
// that format is said so and stays out: its stream goes on filled in. No
// other device that appears meanwhile is ever taken for it.
//
// What tells that it went away: the device watch's report of its removal (a
// node destroyed, a daemon gone: media/devices/DeviceWatch.h), or an error
// of its source when the watch, looking again, no longer has the device
// (PulseAudio's source ends with "Connection terminated" when its server
// goes; GStreamer's PipeWire source says nothing when its node or its daemon
// goes, and just sends nothing more).
//
// UI thread.

#include "capture/StatusText.h"
#include "media/devices/DeviceIdentity.h"
#include "media/gst/GstPtr.h"
#include "media/writer/KeepAlive.h"
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class DeviceWatch;
class QTimer;
class TFilter;

class DeviceReturn : public QObject {
    Q_OBJECT
public:
    // `part`: Camera or Microphone; `filter`: its device filter, which
    // outlives this object.
    DeviceReturn(FailingPart part, TFilter& filter, QObject* parent = nullptr);
    ~DeviceReturn() override;

    // A take from the filter's device (the one its moniker names) has begun.
    void Begin();
    // The take ends: nothing is put back from now on.
    void End();
    // The device's source raised an error. True when that is the device
    // going away (handled here from now on, the error included), false when
    // the device is still there and the error its own.
    bool Failed();
    // Whether the device is away now (gone, or on its way back).
    bool Away() const;
    // Looks at the device's daemon now: one that has gone is found out
    // before its device's silence could be taken for a hang.
    void Look();
    // Whether the silence the keep-alive's figures show is this return's to
    // tell (the device is away, or back and its stream not flowing yet), so
    // that it is not said again as a device that stopped sending.
    bool Quiet(const KeepAlive::Figures& figures);
    // How many times it came back in this take.
    int Returns() const { return returns_; }

signals:
    void Said(const QString& line);
    // The device went away (its source is out of the graph now).
    void Left();

private:
    enum class State { Idle, Here, Away, Coming };

    void OnRemoved(GstDevice* device);
    void OnAdded(GstDevice* device);
    void Lose();
    void TryReturn();
    void Say(const QString& line);

    FailingPart part_;
    TFilter& filter_;
    QPointer<DeviceWatch> watch_;
    DeviceIdentity identity_;
    QString name_;
    State state_ = State::Idle;
    bool settling_ = false;   // back, and its stream not yet flowing again
    bool refusalSaid_ = false;
    int returns_ = 0;
    gst::Device gone_;        // the report of the device as it went away
    gst::Device refused_;     // a report that came back without the format, or would not run
    QTimer* retry_ = nullptr;
    QMetaObject::Connection removed_, added_;
};
