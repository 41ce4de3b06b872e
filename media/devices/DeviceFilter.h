// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device filter component: a stored device identity, instantiated as the
// device's source element each time the graph is activated. Its one output
// pin ("Capture") carries the device's stream; the pin's stream configuration
// lists the formats the device offers and chooses the one it sends.
//
// A microphone's stream passes converters, so that formats the device only
// offers as float, wider samples, more channels or higher rates are converted
// in the graph to the one chosen. UI thread only.

#include "media/graph/GraphComponent.h"
#include "media/devices/Moniker.h"
#include <QObject>
#include <memory>

class TFilter : public TGraphComponent {
public:
    TFilter(TFilterGraph& graph, QString name);
    ~TFilter() override;

    // The stored device identity; it takes effect at the next activation.
    struct TBaseFilterIdentity {
        MonikerPtr Moniker;
    } BaseFilter;

    // Why the last activation contributed no filter although an identity was
    // stored (the device's own words), or empty.
    const QString& LastOpenError() const { return lastOpenError_; }
    // The stored device's name, or empty.
    QString DeviceName() const;

    // A device that could not be opened raises EDeviceError with its reason.
    void ExplainMissingFilter() const override;
    // A device that refused to stream raises EDeviceError with its reason.
    void RunRefused(const GError* error) const override;
    GstPad* StreamStartPad() const override;

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void FilterAdded() override;
    void GraphAboutToRun() override;
    void ReleaseFilter() override;

private:
    // The device went away: while the graph runs its source reports it as a
    // read error, which ends the device's stream.
    void OnDeviceRemoved(GstDevice* device);

    QString lastOpenError_;
    // Receives the device watch's removal reports while a filter exists.
    std::unique_ptr<QObject> removalReceiver_;
};
