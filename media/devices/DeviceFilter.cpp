// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceFilter.h"

#include "base/Exceptions.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceFailure.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/MediaError.h"
#include "media/formats/MediaTypeCaps.h"
#include "media/devices/SourceSwap.h"

namespace {

// How much sound a microphone hands over at a time, in microseconds.
constexpr gint64 kMicrophoneBlockUs = 40000;

// Caps that tell what a device offers; a query that answers ANY, nothing or
// nothing listable tells nothing.
bool Useful(const gst::Caps& caps)
{
    return caps && !gst_caps_is_any(caps.get()) && !gst_caps_is_empty(caps.get()) &&
           !MediaFormatsFromCaps(caps.get()).empty();
}

// The device's element in a bin, followed by a caps filter holding the format
// chosen through the pin's stream configuration. A microphone's bin reads
// source ! capsfilter(device side) ! audioconvert ! audioresample ! capsfilter
// so that the device may deliver another format than the one recorded.
class DeviceSourceFilter : public IBaseFilter, public IAMStreamConfig {
public:
    DeviceSourceFilter(const QString& name, gst::Element bin, gst::Element source, gst::Element deviceSide,
                       gst::Element format, gst::Caps deviceCaps)
        : IBaseFilter(name, std::move(bin)), source_(std::move(source)), deviceSide_(std::move(deviceSide)),
          format_(std::move(format)), deviceCaps_(std::move(deviceCaps))
    {
        if (!format_)
            return;
        gst::Pad target(gst_element_get_static_pad(format_.get(), "src"), gst::Adopt);
        GstPad* ghost = gst_ghost_pad_new("Capture", target.get());
        gst_element_add_pad(Element(), ghost);  // the bin takes the floating reference
        AddPin(gst::Pad(ghost, gst::AddRef), PINDIR_OUTPUT, QStringLiteral("Capture"), this);
    }

    HRESULT SetFormat(const MediaFormat& format) override
    {
        if (format.IsEmpty())
            return E_INVALIDARG;
        const gst::Caps offered = OfferedCaps();
        if (!CapsOfferFormat(offered.get(), format))
            return VFW_E_INVALIDMEDIATYPE;  // the device does not offer this format
        chosen_ = format;
        Deliver(offered);
        g_object_set(format_.get(), "caps", format.Caps(), nullptr);
        return S_OK;
    }

    std::vector<MediaFormat> GetStreamCaps() const override { return MediaFormatsFromCaps(OfferedCaps().get()); }

    // The source element now; null while the device is away.
    const gst::Element& Source() const { return source_; }
    gst::Element Bin() const { return gst::Element(Element(), gst::AddRef); }
    // The pad the source feeds.
    gst::Pad Target() const
    {
        const gst::Element& next = deviceSide_ ? deviceSide_ : format_;
        return gst::Pad(next ? gst_element_get_static_pad(next.get(), "sink") : nullptr, gst::Adopt);
    }
    // Whether a device that offers `offered` delivers the chosen format.
    bool Offers(const GstCaps* offered) const { return !chosen_.IsEmpty() && CapsOfferFormat(offered, chosen_); }
    // A new source of the device (`offered`: what the device reports), for the chosen format.
    void TakeSource(gst::Element source, gst::Caps offered)
    {
        source_ = std::move(source);
        deviceCaps_ = std::move(offered);
        Deliver(deviceCaps_);
    }
    void LoseSource() { source_ = gst::Element(); }

private:
    // Delivered as chosen where the device can; otherwise (a microphone)
    // whatever it negotiates with the converters.
    void Deliver(const gst::Caps& offered)
    {
        if (!deviceSide_)
            return;
        GstCaps* wanted = chosen_.Caps();
        const bool direct = offered && gst_caps_can_intersect(offered.get(), wanted);
        g_object_set(deviceSide_.get(), "caps", direct ? wanted : nullptr, nullptr);
    }

    // What the opened device answers; where that tells nothing (a PipeWire
    // node before it streams answers ANY), what the device itself reported.
    gst::Caps OfferedCaps() const
    {
        gst::Pad pad(source_ ? gst_element_get_static_pad(source_.get(), "src") : nullptr, gst::Adopt);
        gst::Caps queried;
        if (pad)
            queried = gst::Caps(gst_pad_query_caps(pad.get(), nullptr), gst::Adopt);
        if (Useful(queried) || !deviceCaps_)
            return queried;
        return deviceCaps_;
    }

    gst::Element source_;
    gst::Element deviceSide_;
    gst::Element format_;
    gst::Caps deviceCaps_;
    MediaFormat chosen_;
};

// A device's source never ends the stream it feeds: a source that failed
// pushes EOS behind its error, and the stream's end is the graph's to send
// (the device may come back; the stop ends the streams itself).
void StopEndOfStream(GstElement* source)
{
    gst::Pad pad(gst_element_get_static_pad(source, "src"), gst::Adopt);
    if (!pad)
        return;
    gst_pad_add_probe(
        pad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer) {
            return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS ? GST_PAD_PROBE_DROP
                                                                                   : GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
}

// The first error on a private bus, logged with its debug text.
gst::Error PopError(GstBus* bus)
{
    gst::Message message(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR), gst::Adopt);
    if (!message)
        return nullptr;
    qCWarning(lcDevices).noquote() << MessageReport(message.get());
    GError* raw = nullptr;
    gst_message_parse_error(message.get(), &raw, nullptr);
    return gst::Error(raw);
}

bool Link(const gst::Element& bin, std::initializer_list<const gst::Element*> chain)
{
    const gst::Element* previous = nullptr;
    for (const gst::Element* e : chain) {
        if (!*e)
            return false;
        gst_bin_add(GST_BIN(bin.get()), e->get());
        if (previous && !gst_element_link((*previous).get(), e->get()))
            return false;
        previous = e;
    }
    return true;
}

}  // namespace

TFilter::TFilter(TFilterGraph& graph, QString name) : TGraphComponent(graph, std::move(name)) {}

TFilter::~TFilter() = default;

QString TFilter::DeviceName() const
{
    return BaseFilter.Moniker ? BaseFilter.Moniker->FriendlyName() : QString();
}

gst::Element TFilter::MakeSource(GstDevice* device) const
{
    gst::Element source(gst_device_create_element(device, nullptr), gst::Adopt);
    if (!source)
        return source;
    // A PipeWire source hands out the buffers of the node's own small pool;
    // the graph queues frames for the encoder, so it takes copies instead of
    // holding the node's buffers (which would stall the camera).
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "always-copy"))
        g_object_set(source.get(), "always-copy", TRUE, nullptr);
    // Sound in blocks of 40 ms rather than the usual 10: a quarter of the
    // buffers, and of the hand-overs between the recording's threads, for
    // the same sound (WMA frames are 46 ms long; timestamps keep the sync).
    if (gst_device_has_classes(device, "Audio/Source") &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "latency-time"))
        g_object_set(source.get(), "latency-time", gint64(kMicrophoneBlockUs), nullptr);
    StopEndOfStream(source.get());
    return source;
}

std::shared_ptr<IBaseFilter> TFilter::CreateFilter()
{
    lastOpenError_.clear();
    if (!BaseFilter.Moniker)
        return nullptr;
    // `why` in the user's words; `cause` for the log (a device's own error
    // is logged where it is read, PopError).
    auto refuse = [this](const QString& why, const char* cause) {
        lastOpenError_ = why;
        qCWarning(lcDevices).noquote() << QStringLiteral("%1: \"%2\" not opened: %3").arg(Name(), DeviceName(), QString::fromUtf8(cause));
        return nullptr;
    };
    // A device unplugged (or a node destroyed, or its daemon gone) since it
    // was listed.
    if (!BaseFilter.Moniker->Present())
        return refuse(DeviceGoneReason(), "it is no longer connected");
    // The device as it is reported now: after it came back, or after its
    // daemon was started again, a new report of it.
    const gst::Device device = BaseFilter.Moniker->Device();
    gst::Element source = MakeSource(device.get());
    if (!source)
        return refuse(QStringLiteral("デバイスを作成できません"), "the device could not be created");
    gst::Caps deviceCaps(gst_device_get_caps(device.get()), gst::Adopt);
    const bool microphone = gst_device_has_classes(device.get(), "Audio/Source");

    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    gst::Element deviceSide, format;
    gst::Pad sourcePad(gst_element_get_static_pad(source.get(), "src"), gst::Adopt);
    bool linked = true;
    if (!sourcePad) {
        gst_bin_add(GST_BIN(bin.get()), source.get());
    } else if (microphone) {
        deviceSide = gst::Make("capsfilter");
        gst::Element convert = gst::Make("audioconvert"), resample = gst::Make("audioresample");
        format = gst::Make("capsfilter");
        linked = Link(bin, {&source, &deviceSide, &convert, &resample, &format});
    } else {
        format = gst::Make("capsfilter");
        linked = Link(bin, {&source, &format});
    }
    if (!linked)
        return refuse(QStringLiteral("デバイスのストリームを準備できません"), "the device's stream could not be set up");
    // Opening the device tells whether it can be used now (a camera held by
    // another program may refuse). Its error is read from a private bus.
    gst::Bus bus(gst_bus_new(), gst::Adopt);
    gst_element_set_bus(bin.get(), bus.get());
    const bool opened = gst_element_set_state(bin.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst::Error refusal;
    if (!opened) {
        refusal = PopError(bus.get());
        gst_element_set_state(bin.get(), GST_STATE_NULL);
    }
    gst_element_set_bus(bin.get(), nullptr);
    if (!opened)
        return refuse(DeviceFailureReason(refusal.get()), "it refused to open");
    qCInfo(lcDevices).noquote() << QStringLiteral("%1: opened \"%2\" (%3)")
                                       .arg(Name(), DeviceName(),
                                            QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(source.get()))));
    return std::make_shared<DeviceSourceFilter>(Name(), bin, source, deviceSide, format, deviceCaps);
}

void TFilter::FilterAdded()
{
    receiver_ = std::make_unique<QObject>();
    swap_ = std::make_unique<SourceSwap>(receiver_.get());
}

void TFilter::GraphAboutToRun()
{
    // Gone between the activation and the run: nothing would stream.
    if (BaseFilter.Moniker && !BaseFilter.Moniker->Present())
        throw EDeviceError(DeviceName(), DeviceGoneReason());
}

void TFilter::DropSource()
{
    auto* filter = static_cast<DeviceSourceFilter*>(filter_.get());
    if (!filter || !filter->Source() || !swap_)
        return;
    qCInfo(lcDevices).noquote() << QStringLiteral("%1: \"%2\" taken out of the running graph").arg(Name(), DeviceName());
    swap_->Remove(filter->Bin(), filter->Source(), filter->Target(), [] {});
    departed_.push_back(std::make_unique<Departed>(filter->Source().get()));
    filter->LoseSource();
}

bool TFilter::SourceDropped() const
{
    const auto* filter = static_cast<const DeviceSourceFilter*>(filter_.get());
    return filter && !filter->Source();
}

bool TFilter::OffersChosenFormat(GstDevice* device) const
{
    const auto* filter = static_cast<const DeviceSourceFilter*>(filter_.get());
    gst::Caps offered(device ? gst_device_get_caps(device) : nullptr, gst::Adopt);
    return filter && filter->Offers(offered.get());
}

bool TFilter::Reattach(const gst::Device& device, std::function<void(bool attached)> done)
{
    auto* filter = static_cast<DeviceSourceFilter*>(filter_.get());
    if (!filter || filter->Source() || !swap_ || !device || !OffersChosenFormat(device.get()))
        return false;
    gst::Element source = MakeSource(device.get());
    if (!source)
        return false;
    gst::Caps offered(gst_device_get_caps(device.get()), gst::Adopt);
    filter->TakeSource(source, offered);
    qCInfo(lcDevices).noquote() << QStringLiteral("%1: \"%2\" put back into the running graph (%3)")
                                       .arg(Name(), DeviceName(), DeviceIdentity::Of(device.get()).Text());
    swap_->Insert(filter->Bin(), source, filter->Target(), [this, source, done = std::move(done)](bool attached) {
        auto* now = static_cast<DeviceSourceFilter*>(filter_.get());
        if (!attached && now && now->Source() == source) {
            now->LoseSource();
            departed_.push_back(std::make_unique<Departed>(source.get()));
        }
        if (!attached)
            qCWarning(lcDevices).noquote() << QStringLiteral("%1: \"%2\" would not run again").arg(Name(), DeviceName());
        done(attached);
    });
    return true;
}

void TFilter::GraphStopping()
{
    // A source on its way in or out is in its place, or out, before the
    // graph stops.
    if (swap_)
        swap_->Finish();
}

void TFilter::ExplainMissingFilter() const
{
    if (!lastOpenError_.isEmpty())
        throw EDeviceError(DeviceName(), lastOpenError_);
}

void TFilter::RunRefused(const GError* error) const
{
    throw EDeviceError(DeviceName(), DeviceFailureReason(error));
}

GstPad* TFilter::StreamStartPad() const
{
    if (!filter_ || filter_->Pins().empty())
        return nullptr;
    return filter_->Pins().front()->Pad();
}

bool TFilter::Owned(GstObject* object) const
{
    // A message holds its source: one that comes from a departed source
    // finds it still there.
    for (const auto& d : departed_) {
        gst::Element e(static_cast<GstElement*>(g_weak_ref_get(&d->ref)), gst::Adopt);
        if (e && GST_OBJECT(e.get()) == object)
            return true;
    }
    return false;
}

void TFilter::ReleaseFilter()
{
    swap_.reset();
    receiver_.reset();
    departed_.clear();
    // A device filter is only stopped (and only when it runs); its links go
    // when the graph removes it.
    GstState state = GST_STATE_NULL;
    gst_element_get_state(filter_->Element(), &state, nullptr, 0);
    if (state == GST_STATE_PAUSED || state == GST_STATE_PLAYING)
        gst_element_set_state(filter_->Element(), GST_STATE_READY);
}
