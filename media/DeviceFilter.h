#pragma once
// The device filter component: a stored device identity, instantiated as the
// device's source element each time the graph is activated. Its one output
// pin ("Capture") carries the device's stream; the pin's stream configuration
// chooses the format the device sends.

#include "media/GraphComponent.h"
#include "media/Moniker.h"

class TFilter : public TGraphComponent {
public:
    TFilter(TFilterGraph& graph, QString name);

    // The stored device identity; it takes effect at the next activation.
    struct TBaseFilterIdentity {
        MonikerPtr Moniker;
    } BaseFilter;

    // Why the last activation contributed no filter although an identity was
    // stored (the device's own words), or empty.
    const QString& LastOpenError() const { return lastOpenError_; }

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void ReleaseFilter() override;

private:
    QString lastOpenError_;
};
