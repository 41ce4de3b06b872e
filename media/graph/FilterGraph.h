// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The graph manager component. Inactive: no pipeline exists and the attached
// components hold only their settings. Active: a GStreamer pipeline (the
// graph), a capture graph builder bound to it, and the filter of every
// attached component, whether running or not.
//
// All calls are UI-thread only. Bus messages reach the UI thread through a
// socket notifier on the bus's poll descriptor (no GLib main loop needed);
// errors raised by the running graph are announced by GraphError.

#include "base/HResult.h"
#include "media/gst/GstPtr.h"
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

class TGraphComponent;
class CaptureGraphBuilder;
class QSocketNotifier;
struct MediaFailure;

enum TGraphMode { gmNormal, gmCapture };

class TFilterGraph : public QObject {
    Q_OBJECT
public:
    explicit TFilterGraph(QObject* parent = nullptr);
    ~TFilterGraph() override;

    bool Active() const { return bool(pipeline_); }
    // Activating creates the pipeline and builder and adds every attached
    // component's filter; deactivating tears them down. Both do nothing when
    // the graph is already in that state.
    void SetActive(bool active);

    TGraphMode Mode() const { return mode_; }
    // A real change re-activates an active graph.
    void SetMode(TGraphMode mode);

    // Stops the graph, disconnects every pin and removes every filter that is
    // not one of the components' own; nothing without a graph.
    void ClearGraph();
    // Tells the components that the graph stops, stops it, then tells them
    // that it has stopped. A refused
    // stop raises EMediaError. Nothing without a graph, and nothing when the
    // graph is not running or paused (no file is opened for a stop).
    void Stop();
    // Tells the components that the graph is about to run, then runs it and
    // waits (up to kStreamStartTimeout) until every source component's
    // stream has started. A refused run, or an error while the sources start,
    // raises EMediaError, or the failing component's own error
    // (TGraphComponent::RunRefused); the graph is then stopped. Nothing
    // without a graph.
    void Play();
    static constexpr std::chrono::seconds kStreamStartTimeout{5};

    // Strict query: the capture graph builder, or EIntfCastError when inactive.
    CaptureGraphBuilder& AsCaptureGraphBuilder() const;
    GstPipeline* Pipeline() const { return pipeline_.get(); }
    bool IsRunning() const;

    // Component registration (done by the components themselves).
    void Attach(TGraphComponent* component);
    void Detach(TGraphComponent* component);
    const std::vector<TGraphComponent*>& Components() const { return components_; }

signals:
    // An error the running graph reported.
    void GraphError(const MediaFailure& failure);
    // A component's branch of the running graph has ended: every sink in it
    // has handled its EOS (the pipeline forwards the branch's EOS message).
    void ComponentEnded(const QString& component);

private:
    void Activate();
    void Deactivate();
    void DrainBus();
    // The first error of the bus while the sources start, or none once each
    // has sent its first buffer (or the bound passed).
    gst::Message WaitForStreams();
    void HandleMessage(GstMessage* message);
    QString ComponentOf(GstObject* source) const;
    bool IsComponentElement(GstElement* element) const;

    TGraphMode mode_ = gmCapture;
    std::vector<TGraphComponent*> components_;
    gst::Pipeline pipeline_;
    gst::Bus bus_;
    std::unique_ptr<CaptureGraphBuilder> builder_;
    QSocketNotifier* busNotifier_ = nullptr;
};
