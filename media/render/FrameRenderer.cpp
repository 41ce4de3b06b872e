#include "media/render/FrameRenderer.h"
#include "media/render/RendererFilter.h"
#include "media/render/SampleImage.h"
#include <QCoreApplication>
#include <gst/app/gstappsink.h>

namespace {

GstFlowReturn OnSample(GstAppSink* sink, gpointer data)
{
    const std::shared_ptr<FrameDelivery>& delivery = *static_cast<std::shared_ptr<FrameDelivery>*>(data);
    gst::Sample sample(gst_app_sink_pull_sample(sink), gst::Adopt);
    if (!sample)
        return GST_FLOW_EOS;
    if (delivery->pending.exchange(true))
        return GST_FLOW_OK;  // the UI has not shown the previous one yet
    QImage copy = CopyBgrImage(sample.get());
    QCoreApplication* app = QCoreApplication::instance();
    if (copy.isNull() || !app) {
        delivery->pending = false;
        return GST_FLOW_OK;
    }
    QMetaObject::invokeMethod(
        app,
        [delivery, copy] {
            delivery->pending = false;
            if (delivery->present)
                delivery->present(copy);
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
}

}  // namespace

bool FrameRendererAvailable()
{
    return gst::HasFactory("appsink");
}

std::shared_ptr<IBaseFilter> MakeFrameRenderer(const QString& name, const std::shared_ptr<FrameDelivery>& delivery)
{
    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    gst::Element sink = gst::Make("appsink");
    if (!sink)
        return nullptr;
    gst::Caps caps(gst_caps_from_string("video/x-raw,format=BGR"), gst::Adopt);
    g_object_set(sink.get(), "caps", caps.get(), "drop", TRUE, "max-buffers", 1u, "sync", TRUE, "qos", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new std::shared_ptr<FrameDelivery>(delivery),
                               [](gpointer p) { delete static_cast<std::shared_ptr<FrameDelivery>*>(p); });
    gst_bin_add(GST_BIN(bin.get()), sink.get());
    return std::make_shared<RendererFilter>(name, bin, sink.get());
}
