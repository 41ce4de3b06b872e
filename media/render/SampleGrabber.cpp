// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/SampleGrabber.h"
#include "base/Exceptions.h"
#include "media/formats/Guids.h"
#include "media/render/SampleImage.h"

namespace {
constexpr const char* kElements[] = {"identity"};

class GrabberFilter : public IBaseFilter {
public:
    GrabberFilter(const QString& name, gst::Element bin, GstElement* grab) : IBaseFilter(name, std::move(bin))
    {
        gst::Pad in(gst_element_get_static_pad(grab, "sink"), gst::Adopt);
        gst::Pad out(gst_element_get_static_pad(grab, "src"), gst::Adopt);
        GstPad* input = gst_ghost_pad_new("Input", in.get());
        GstPad* output = gst_ghost_pad_new("Output", out.get());
        gst_element_add_pad(Element(), input);
        gst_element_add_pad(Element(), output);
        AddPin(gst::Pad(input, gst::AddRef), PINDIR_INPUT, QStringLiteral("Input"));
        AddPin(gst::Pad(output, gst::AddRef), PINDIR_OUTPUT, QStringLiteral("Output"));
    }
};
}  // namespace

bool TSampleGrabber::Available()
{
    for (const char* factory : kElements)
        if (!gst::HasFactory(factory))
            return false;
    return true;
}

TSampleGrabber::TSampleGrabber(TFilterGraph& graph, QString name) : TGraphComponent(graph, std::move(name))
{
    KX_ASSERT(Available(), QStringLiteral("The SampleGrabber Filter is not available on this system."));
    mediaType_.majortype = MEDIATYPE_Video;
    mediaType_.subtype = MEDIASUBTYPE_RGB24;
    mediaType_.formattype = FORMAT_VideoInfo;
    mediaType_.bFixedSizeSamples = true;
    mediaType_.bTemporalCompression = false;
    mediaType_.lSampleSize = 1;
}

std::shared_ptr<IBaseFilter> TSampleGrabber::CreateFilter()
{
    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    gst::Element grab = gst::Make("identity");
    if (!grab)
        return nullptr;
    gst_bin_add(GST_BIN(bin.get()), grab.get());
    gst::Pad grabPad(gst_element_get_static_pad(grab.get(), "src"), gst::Adopt);
    gst_pad_add_probe(grabPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &TSampleGrabber::OnBuffer,
                      new std::shared_ptr<Latest>(latest_),
                      [](gpointer p) { delete static_cast<std::shared_ptr<Latest>*>(p); });
    return std::make_shared<GrabberFilter>(Name(), bin, grab.get());
}

GstPadProbeReturn TSampleGrabber::OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    Latest& latest = **static_cast<std::shared_ptr<Latest>*>(data);
    gst::Caps caps(gst_pad_get_current_caps(pad), gst::Adopt);
    gst::Sample sample(gst_sample_new(GST_PAD_PROBE_INFO_BUFFER(info), caps.get(), nullptr, nullptr), gst::Adopt);
    std::lock_guard<std::mutex> lock(latest.mutex);
    latest.sample = std::move(sample);
    return GST_PAD_PROBE_OK;
}

void TSampleGrabber::ReleaseFilter()
{
    TGraphComponent::ReleaseFilter();
    std::lock_guard<std::mutex> lock(latest_->mutex);
    latest_->sample.reset();
}

bool TSampleGrabber::GetBitmap(QImage& bitmap) const
{
    gst::Sample sample;
    {
        std::lock_guard<std::mutex> lock(latest_->mutex);
        sample = latest_->sample;
    }
    // 24-bit RGB in the byte order B, G, R: the grabber's media type.
    QImage copy = ConvertToBgrImage(sample.get());
    if (copy.isNull())
        return false;
    bitmap = std::move(copy);
    return true;
}
