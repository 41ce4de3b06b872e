// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/devices/DeviceFilter.h"

#include "base/Exceptions.h"
#include "base/LogCategories.h"
#include "media/devices/DeviceFailure.h"
#include "media/devices/DeviceRows.h"
#include "media/devices/DeviceWatch.h"
#include "media/graph/MediaError.h"
#include "media/formats/MediaTypeCaps.h"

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
        GstCaps* wanted = format.Caps();
        if (deviceSide_) {
            // Delivered as chosen where the device can; otherwise whatever it
            // negotiates with the converters.
            const bool direct = offered && gst_caps_can_intersect(offered.get(), wanted);
            g_object_set(deviceSide_.get(), "caps", direct ? wanted : nullptr, nullptr);
        }
        g_object_set(format_.get(), "caps", wanted, nullptr);
        return S_OK;
    }

    std::vector<MediaFormat> GetStreamCaps() const override { return MediaFormatsFromCaps(OfferedCaps().get()); }

    GstElement* Source() const { return source_.get(); }

private:
    // What the opened device answers; where that tells nothing (a PipeWire
    // node before it streams answers ANY), what the device itself reported.
    gst::Caps OfferedCaps() const
    {
        gst::Pad pad(gst_element_get_static_pad(source_.get(), "src"), gst::Adopt);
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
};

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
    // A device unplugged (or a node destroyed) since it was listed.
    if (!BaseFilter.Moniker->Present())
        return refuse(DeviceGoneReason(), "it is no longer connected");
    gst::Element source = BaseFilter.Moniker->BindToObject();
    if (!source)
        return refuse(QStringLiteral("デバイスを作成できません"), "the device could not be created");
    // A PipeWire source hands out the buffers of the node's own small pool;
    // the graph queues frames for the encoder, so it takes copies instead of
    // holding the node's buffers (which would stall the camera).
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "always-copy"))
        g_object_set(source.get(), "always-copy", TRUE, nullptr);
    GstDevice* device = BaseFilter.Moniker->Device().get();
    gst::Caps deviceCaps(gst_device_get_caps(device), gst::Adopt);
    const bool microphone = gst_device_has_classes(device, "Audio/Source");
    // Sound in blocks of 40 ms rather than the usual 10: a quarter of the
    // buffers, and of the hand-overs between the recording's threads, for
    // the same sound (WMA frames are 46 ms long; timestamps keep the sync).
    if (microphone && g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "latency-time"))
        g_object_set(source.get(), "latency-time", gint64(kMicrophoneBlockUs), nullptr);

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
    DeviceWatch* watch = BaseFilter.Moniker ? BaseFilter.Moniker->Watch() : nullptr;
    if (!watch)
        return;
    removalReceiver_ = std::make_unique<QObject>();
    QObject::connect(watch, &DeviceWatch::DeviceRemoved, removalReceiver_.get(),
                     [this](GstDevice* device) { OnDeviceRemoved(device); });
}

void TFilter::GraphAboutToRun()
{
    // Gone between the activation and the run: nothing would stream.
    if (BaseFilter.Moniker && !BaseFilter.Moniker->Present())
        throw EDeviceError(DeviceName(), DeviceGoneReason());
}

void TFilter::OnDeviceRemoved(GstDevice* device)
{
    GstDevice* mine = BaseFilter.Moniker ? BaseFilter.Moniker->Device().get() : nullptr;
    auto* filter = static_cast<DeviceSourceFilter*>(filter_.get());
    if (!filter || !mine || !SameDevice(device, mine))
        return;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(filter->Element(), &state, nullptr, 0);
    if (state != GST_STATE_PLAYING && state != GST_STATE_PAUSED)
        return;
    // Reported as the device's own read error, which the graph's bus carries
    // to the window like any other.
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                        DeviceGoneReason().toUtf8().constData());
    gst_element_post_message(filter->Source(),
                             gst_message_new_error(GST_OBJECT(filter->Source()), error, "device removed"));
    g_error_free(error);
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

void TFilter::ReleaseFilter()
{
    removalReceiver_.reset();
    // A device filter is only stopped (and only when it runs); its links go
    // when the graph removes it.
    GstState state = GST_STATE_NULL;
    gst_element_get_state(filter_->Element(), &state, nullptr, 0);
    if (state == GST_STATE_PAUSED || state == GST_STATE_PLAYING)
        gst_element_set_state(filter_->Element(), GST_STATE_READY);
}
