// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A capture component: a named member of one filter graph that contributes a
// filter each time the graph is activated. The graph calls the protected
// hooks; everything runs on the UI thread.

#include "media/graph/BaseFilter.h"
#include <QString>
#include <memory>

class TFilterGraph;

class TGraphComponent {
public:
    // Attaches the component to the graph (for the component's whole life).
    TGraphComponent(TFilterGraph& graph, QString name);
    virtual ~TGraphComponent();
    TGraphComponent(const TGraphComponent&) = delete;
    TGraphComponent& operator=(const TGraphComponent&) = delete;

    const QString& Name() const { return name_; }
    TFilterGraph& FilterGraph() const { return graph_; }
    // The current filter, or nullptr while the graph is inactive or when the
    // component contributed none.
    IBaseFilter* CurrentFilter() const { return filter_.get(); }
    // A strict query of a component without a filter raises the interface
    // error; a component that knows why it has none raises that instead here.
    virtual void ExplainMissingFilter() const {}
    // The graph would not run because of an error raised inside this
    // component's filter; a component that can say why in the user's words
    // raises that here. The default raises nothing (the graph then raises
    // the media error).
    virtual void RunRefused(const GError*) const {}
    // A source component's output, on which the graph sees its stream start
    // when it runs; nullptr for the others.
    virtual GstPad* StreamStartPad() const { return nullptr; }
    // Whether `object` was part of this component's filter and was taken
    // out of it while the graph ran (its messages may still be on their
    // way); false by default.
    virtual bool Owned(GstObject*) const { return false; }

protected:
    friend class TFilterGraph;
    // Activation, first move: make the filter (nullptr: none this time).
    virtual std::shared_ptr<IBaseFilter> CreateFilter() = 0;
    // Third move, once the filter is in the graph.
    virtual void FilterAdded() {}
    virtual void GraphAboutToRun() {}
    // Before the graph stops (the file writer finishes its file here).
    virtual void GraphStopping() {}
    // Once the graph has stopped (no stream flows any more).
    virtual void GraphStopped() {}
    // The running graph reported an error raised inside this component's filter.
    virtual void ErrorRaised(const GError*) {}
    // Deactivation: stop the filter and break its links (the graph then
    // removes it). Components whose tear-down can fail raise here.
    virtual void ReleaseFilter();

    std::shared_ptr<IBaseFilter> filter_;

private:
    TFilterGraph& graph_;
    QString name_;
};

// Strict query of a component: its current filter, or EIntfCastError.
IBaseFilter& AsBaseFilter(const TGraphComponent& component);
