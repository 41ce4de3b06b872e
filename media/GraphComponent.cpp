#include "media/GraphComponent.h"
#include "base/Exceptions.h"
#include "media/FilterGraph.h"

TGraphComponent::TGraphComponent(TFilterGraph& graph, QString name) : graph_(graph), name_(std::move(name))
{
    graph_.Attach(this);
}

TGraphComponent::~TGraphComponent()
{
    // No streaming thread may reach a component that is gone.
    if (filter_)
        gst_element_set_state(filter_->Element(), GST_STATE_NULL);
    graph_.Detach(this);
}

void TGraphComponent::ReleaseFilter()
{
    if (filter_)
        filter_->StopAndDisconnect();
}

IBaseFilter& AsBaseFilter(const TGraphComponent& component)
{
    if (auto* filter = component.CurrentFilter())
        return *filter;
    component.ExplainMissingFilter();
    throw EIntfCastError();
}
