#include "media/DeviceFilter.h"
#include "media/MediaTypeCaps.h"

namespace {
// The device's element in a bin with a caps filter behind it; the caps
// filter holds the format chosen through the pin's stream configuration.
class DeviceSourceFilter : public IBaseFilter, public IAMStreamConfig {
public:
    DeviceSourceFilter(const QString& name, gst::Element bin, gst::Element source, gst::Element format)
        : IBaseFilter(name, std::move(bin)), source_(std::move(source)), format_(std::move(format))
    {
        if (!format_)
            return;
        gst::Pad target(gst_element_get_static_pad(format_.get(), "src"), gst::Adopt);
        GstPad* ghost = gst_ghost_pad_new("Capture", target.get());
        gst_element_add_pad(Element(), ghost);  // the bin takes the floating reference
        AddPin(gst::Pad(ghost, gst::AddRef), PINDIR_OUTPUT, QStringLiteral("Capture"), this);
    }

    HRESULT SetFormat(const AM_MEDIA_TYPE& mt) override
    {
        gst::Caps wanted = CapsFromMediaType(mt);
        if (!wanted || gst_caps_is_empty(wanted.get()))
            return E_INVALIDARG;
        gst::Pad sourcePad(gst_element_get_static_pad(source_.get(), "src"), gst::Adopt);
        gst::Caps offered(gst_pad_query_caps(sourcePad.get(), nullptr), gst::Adopt);
        if (!offered || !gst_caps_can_intersect(offered.get(), wanted.get()))
            return HRESULT(0x80040200u);  // the device does not offer this format
        g_object_set(format_.get(), "caps", wanted.get(), nullptr);
        return S_OK;
    }

private:
    gst::Element source_;
    gst::Element format_;
};

QString PopError(GstBus* bus)
{
    gst::Message message(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR), gst::Adopt);
    if (!message)
        return QString();
    GError* raw = nullptr;
    gst_message_parse_error(message.get(), &raw, nullptr);
    gst::Error error(raw);
    return error ? QString::fromUtf8(error->message) : QString();
}
}  // namespace

TFilter::TFilter(TFilterGraph& graph, QString name) : TGraphComponent(graph, std::move(name)) {}

std::shared_ptr<IBaseFilter> TFilter::CreateFilter()
{
    lastOpenError_.clear();
    if (!BaseFilter.Moniker)
        return nullptr;
    gst::Element source = BaseFilter.Moniker->BindToObject();
    if (!source) {
        lastOpenError_ = QStringLiteral("The device could not be created.");
        return nullptr;
    }
    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    gst_bin_add(GST_BIN(bin.get()), source.get());
    gst::Element format;
    gst::Pad sourcePad(gst_element_get_static_pad(source.get(), "src"), gst::Adopt);
    if (sourcePad) {
        format = gst::Make("capsfilter");
        gst_bin_add(GST_BIN(bin.get()), format.get());
        gst_element_link(source.get(), format.get());
    }
    // Opening the device tells whether it can be used now (a camera held by
    // another program refuses). Its error is read from a private bus.
    gst::Bus bus(gst_bus_new(), gst::Adopt);
    gst_element_set_bus(bin.get(), bus.get());
    const bool opened = gst_element_set_state(bin.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    if (!opened) {
        lastOpenError_ = PopError(bus.get());
        if (lastOpenError_.isEmpty())
            lastOpenError_ = QStringLiteral("The device could not be opened.");
        gst_element_set_state(bin.get(), GST_STATE_NULL);
    }
    gst_element_set_bus(bin.get(), nullptr);
    if (!opened)
        return nullptr;
    return std::make_shared<DeviceSourceFilter>(Name(), bin, source, format);
}

void TFilter::ReleaseFilter()
{
    // A device filter is only stopped (and only when it runs); its links go
    // when the graph removes it.
    GstState state = GST_STATE_NULL;
    gst_element_get_state(filter_->Element(), &state, nullptr, 0);
    if (state == GST_STATE_PAUSED || state == GST_STATE_PLAYING)
        gst_element_set_state(filter_->Element(), GST_STATE_READY);
}
