// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/FilterGraph.h"
#include "base/Exceptions.h"
#include "base/LogCategories.h"
#include "media/graph/CaptureGraphBuilder.h"
#include "media/graph/GErrorText.h"
#include "media/graph/GraphComponent.h"
#include "media/graph/MediaError.h"
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

TFilterGraph::TFilterGraph(QObject* parent) : QObject(parent) {}

TFilterGraph::~TFilterGraph()
{
    try {
        Deactivate();
    } catch (const std::exception&) {
        // Destruction goes on; the components are going away with the window.
    }
}

// A component joins its graph when it is made and leaves it when it goes.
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

void TFilterGraph::Attach(TGraphComponent* component)
{
    if (std::find(components_.begin(), components_.end(), component) == components_.end())
        components_.push_back(component);
}

void TFilterGraph::Detach(TGraphComponent* component)
{
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

void TFilterGraph::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active)
        Activate();
    else
        Deactivate();
}

void TFilterGraph::SetMode(TGraphMode mode)
{
    if (mode == mode_)
        return;
    const bool wasActive = Active();
    SetActive(false);
    mode_ = mode;
    SetActive(wasActive);
}

void TFilterGraph::Activate()
{
    pipeline_ = gst::Pipeline(GST_PIPELINE(gst_pipeline_new("FilterGraph1")), gst::Adopt);
    // Forwarded EOS messages tell which branch of the graph has finished.
    g_object_set(pipeline_.get(), "message-forward", TRUE, nullptr);
    // One clock for picture and sound: the system's monotonic clock, whatever
    // the devices offer. A PipeWire camera and a PulseAudio microphone each
    // provide a clock of their own; left to choose, the graph takes one of
    // them and the other device's stream keeps jumping to follow it.
    gst::Clock clock(gst_system_clock_obtain(), gst::Adopt);
    gst_pipeline_use_clock(pipeline_.get(), clock.get());
    bus_ = gst::Bus(gst_pipeline_get_bus(pipeline_.get()), gst::Adopt);
    GPollFD pollFd{};
    gst_bus_get_pollfd(bus_.get(), &pollFd);
    busNotifier_ = new QSocketNotifier(pollFd.fd, QSocketNotifier::Read, this);
    connect(busNotifier_, &QSocketNotifier::activated, this, &TFilterGraph::DrainBus);
    builder_ = std::make_unique<CaptureGraphBuilder>(pipeline_.get());

    for (TGraphComponent* component : components_) {
        component->filter_ = component->CreateFilter();
        if (!component->filter_)
            continue;
        gst_element_set_name(component->filter_->Element(), component->Name().toUtf8().constData());
        gst_bin_add(GST_BIN(pipeline_.get()), component->filter_->Element());
        component->FilterAdded();
    }
}

void TFilterGraph::Deactivate()
{
    if (!pipeline_)
        return;
    std::optional<EMediaError> failure;
    for (TGraphComponent* component : components_) {
        if (!component->filter_)
            continue;
        try {
            component->ReleaseFilter();
        } catch (const EMediaError& e) {
            if (!failure)
                failure = e;
        }
        gst_element_set_state(component->filter_->Element(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_.get()), component->filter_->Element());
        component->filter_.reset();
    }
    delete busNotifier_;
    busNotifier_ = nullptr;
    builder_.reset();
    gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_NULL);
    bus_.reset();
    pipeline_.reset();
    if (failure)
        throw *failure;
}

bool TFilterGraph::IsRunning() const
{
    if (!pipeline_)
        return false;
    GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(GST_ELEMENT(pipeline_.get()), &state, &pending, 0);
    return state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING;
}

namespace {
// The first error message waiting on the bus, as a media error.
EMediaError ErrorFromBus(GstBus* bus, HRESULT fallback)
{
    gst::Message message(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR), gst::Adopt);
    if (!message)
        return EMediaError(DescribeHResult(fallback), fallback);
    qCWarning(lcGraph).noquote() << MessageReport(message.get());
    GError* raw = nullptr;
    gst_message_parse_error(message.get(), &raw, nullptr);
    gst::Error error(raw);
    return EMediaError::FromGError(error.get());
}
}  // namespace

void TFilterGraph::Stop()
{
    if (!pipeline_)
        return;
    // A graph that never ran has nothing to stop. Taking it to READY would
    // open what its sinks name (the writer's file, truncated) for nothing.
    GstState state = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(GST_ELEMENT(pipeline_.get()), &state, &pending, 0);
    if (state <= GST_STATE_READY && pending <= GST_STATE_READY)
        return;
    for (TGraphComponent* component : components_)
        if (component->filter_)
            component->GraphStopping();
    if (gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        throw ErrorFromBus(bus_.get(), E_FAIL);
    qCInfo(lcGraph) << "graph stopped";
    for (TGraphComponent* component : components_)
        if (component->filter_)
            component->GraphStopped();
}

void TFilterGraph::Play()
{
    if (!pipeline_)
        return;
    for (TGraphComponent* component : components_)
        if (component->filter_)
            component->GraphAboutToRun();
    const bool refused =
        gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE;
    // A live source starts streaming only now; a device that another program
    // holds, or that does not take its format, fails here rather than at the
    // state change. The run is only granted once every source streams.
    gst::Message error = refused ? gst::Message(gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR), gst::Adopt)
                                 : WaitForStreams();
    if (!refused && !error) {
        qCInfo(lcGraph) << "graph running";
        return;
    }
    qCWarning(lcGraph).noquote() << "the graph did not start:"
                                 << (error ? MessageReport(error.get()) : QStringLiteral("its state change was refused"));
    // Back to a clean stop: a half-started graph is not left half running.
    gst_element_set_state(GST_ELEMENT(pipeline_.get()), GST_STATE_NULL);
    gst_bus_set_flushing(bus_.get(), TRUE);
    gst_bus_set_flushing(bus_.get(), FALSE);
    if (!error)
        throw EMediaError(DescribeHResult(E_FAIL), E_FAIL);
    GError* raw = nullptr;
    gst_message_parse_error(error.get(), &raw, nullptr);
    gst::Error gerror(raw);
    // A device that refuses to stream says why in its own words.
    const QString component = ComponentOf(GST_MESSAGE_SRC(error.get()));
    for (TGraphComponent* c : components_)
        if (c->filter_ && c->Name() == component)
            c->RunRefused(gerror.get());
    throw EMediaError::FromGError(gerror.get());
}

gst::Message TFilterGraph::WaitForStreams()
{
    // The first buffer on each source's output, seen by a pad probe.
    struct FirstBuffer {
        std::atomic<bool> seen{false};
    };
    std::vector<std::pair<gst::Pad, gulong>> probes;
    std::vector<std::shared_ptr<FirstBuffer>> firsts;
    for (TGraphComponent* c : components_) {
        GstPad* pad = c->filter_ ? c->StreamStartPad() : nullptr;
        if (!pad || !gst_pad_is_linked(pad))
            continue;
        firsts.push_back(std::make_shared<FirstBuffer>());
        const gulong id = gst_pad_add_probe(
            pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                (*static_cast<std::shared_ptr<FirstBuffer>*>(data))->seen = true;
                return GST_PAD_PROBE_OK;
            },
            new std::shared_ptr<FirstBuffer>(firsts.back()),
            [](gpointer data) { delete static_cast<std::shared_ptr<FirstBuffer>*>(data); });
        probes.emplace_back(gst::Pad(pad, gst::AddRef), id);
    }
    auto allStarted = [&firsts] {
        return std::all_of(firsts.begin(), firsts.end(), [](const auto& f) { return f->seen.load(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + kStreamStartTimeout;
    gst::Message error;
    std::vector<gst::Message> others;
    while (!error && !allStarted() && std::chrono::steady_clock::now() < deadline) {
        gst::Message message(gst_bus_timed_pop(bus_.get(), 10 * GST_MSECOND), gst::Adopt);
        if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            error = message;
        else if (message)
            others.push_back(message);
    }
    for (auto& [pad, id] : probes)
        gst_pad_remove_probe(pad.get(), id);
    // A source that is slow to start is no error: the recording goes on.
    if (!error)
        for (const gst::Message& message : others)
            HandleMessage(message.get());
    return error;
}

bool TFilterGraph::IsComponentElement(GstElement* element) const
{
    return std::any_of(components_.begin(), components_.end(), [element](TGraphComponent* c) {
        return c->filter_ && c->filter_->Element() == element;
    });
}

void TFilterGraph::ClearGraph()
{
    if (!pipeline_)
        return;
    Stop();
    std::vector<gst::Element> children;
    for (GList* l = GST_BIN_CHILDREN(GST_BIN(pipeline_.get())); l; l = l->next)
        children.emplace_back(GST_ELEMENT(l->data), gst::AddRef);
    for (const gst::Element& child : children) {
        for (GList* p = GST_ELEMENT_PADS(child.get()); p; p = p->next)
            UnlinkPad(GST_PAD(p->data));
    }
    for (const gst::Element& child : children) {
        if (IsComponentElement(child.get()))
            continue;
        gst_element_set_state(child.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_.get()), child.get());
    }
    builder_->Forget();
}

CaptureGraphBuilder& TFilterGraph::AsCaptureGraphBuilder() const
{
    if (!builder_)
        throw EIntfCastError();
    return *builder_;
}

void TFilterGraph::DrainBus()
{
    if (!bus_)
        return;
    // Keep a reference: a handler may deactivate the graph meanwhile.
    gst::Bus bus = bus_;
    while (gst::Message message{gst_bus_pop(bus.get()), gst::Adopt}) {
        HandleMessage(message.get());
        if (!bus_)
            break;
    }
}

QString TFilterGraph::ComponentOf(GstObject* source) const
{
    for (GstObject* o = source; o; o = GST_OBJECT_PARENT(o)) {
        for (TGraphComponent* c : components_)
            if (c->filter_ && (GST_OBJECT(c->filter_->Element()) == o || c->Owned(o)))
                return c->Name();
    }
    return QString();
}

void TFilterGraph::HandleMessage(GstMessage* message)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && gst_message_has_name(message, "GstBinForwarded")) {
        GstMessage* forwarded = nullptr;
        gst_structure_get(gst_message_get_structure(message), "message", GST_TYPE_MESSAGE, &forwarded, nullptr);
        gst::Message inner(forwarded, gst::Adopt);
        if (inner && GST_MESSAGE_TYPE(inner.get()) == GST_MESSAGE_EOS) {
            const QString component = ComponentOf(GST_MESSAGE_SRC(inner.get()));
            if (!component.isEmpty())
                emit ComponentEnded(component);
        }
        return;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        qCInfo(lcGraph).noquote() << "warning:" << MessageReport(message);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return;
    GError* raw = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    gst::Error error(raw);
    const gst::String debugText(debug);
    const QString description = GErrorText(error.get(), debugText.get());
    const QString component = ComponentOf(GST_MESSAGE_SRC(message));
    qCWarning(lcGraph).noquote() << QStringLiteral("error in %1:").arg(component.isEmpty() ? QStringLiteral("the graph")
                                                                                          : component)
                                 << MessageReport(message);
    for (TGraphComponent* c : components_)
        if (c->filter_ && c->Name() == component)
            c->ErrorRaised(error.get());
    emit GraphError(MediaFailure{HResultFromGError(error.get()), component, description});
}
