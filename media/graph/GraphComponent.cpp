// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/GraphComponent.h"
#include "base/Exceptions.h"

// The constructor and destructor, which join and leave the graph, are the
// graph's (FilterGraph.cpp).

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
