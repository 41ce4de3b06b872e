// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The device filter component: a stored device identity, instantiated as the
// device's source element each time the graph is activated. Its one output
// pin ("Capture") carries the device's stream; the pin's stream configuration
// lists the formats the device offers and chooses the one it sends.
//
// A microphone's stream passes converters, so that formats the device only
// offers as float, wider samples, more channels or higher rates are converted
// in the graph to the one chosen.
//
// A device that goes away while the graph runs leaves its filter in place:
// its source element is taken out (DropSource) and what the filter's output
// feeds goes on without it; when the same device comes back, a new source
// element takes its place (Reattach), with the format chosen for the run
// (SourceSwap.h). A source never ends its stream by itself: its EOS (a
// device that failed) stops at the source, and the stream's end is the
// graph's to send. UI thread only.

#include "media/graph/GraphComponent.h"
#include "media/devices/Moniker.h"
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class SourceSwap;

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
    // The device's source elements taken out during this run.
    bool Owned(GstObject* object) const override;

    // --- a device that goes away while the graph runs, and comes back ---
    // Takes the device's source element out of the running graph and
    // returns at once; nothing more comes from it. Nothing without a filter,
    // or when it is out already.
    void DropSource();
    // Whether the filter runs without its source.
    bool SourceDropped() const;
    // Whether the device offers the format chosen for the run: what a
    // new source of it would send.
    bool OffersChosenFormat(GstDevice* device) const;
    // Puts a source element of `device` (the same device, come back) in
    // place of the dropped one, with the format chosen for the run, and
    // returns at once; `done` follows on the UI thread, true once it runs.
    // False at once, doing nothing, when the filter has no dropped source
    // or the device does not offer that format (OffersChosenFormat).
    bool Reattach(const gst::Device& device, std::function<void(bool attached)> done);

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void FilterAdded() override;
    void GraphAboutToRun() override;
    void GraphStopping() override;
    void ReleaseFilter() override;

private:
    // A new source element of the device, set up as the first one was.
    gst::Element MakeSource(GstDevice* device) const;

    QString lastOpenError_;
    // Receives the outcomes of the source swaps while a filter exists.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<SourceSwap> swap_;
    // Sources taken out while the graph runs (weak: they go when stopped).
    struct Departed {
        explicit Departed(GstElement* element) { g_weak_ref_init(&ref, element); }
        ~Departed() { g_weak_ref_clear(&ref); }
        Departed(const Departed&) = delete;
        Departed& operator=(const Departed&) = delete;
        GWeakRef ref;
    };
    std::vector<std::unique_ptr<Departed>> departed_;
};
