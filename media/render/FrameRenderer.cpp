// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/FrameRenderer.h"
#include "media/render/RendererFilter.h"
#include "media/render/SampleImage.h"
#include <QCoreApplication>
#include <gst/app/gstappsink.h>

namespace {

// What the sink's callback holds: the way to the window, and the converter
// it keeps between frames (the streaming thread's alone).
struct SinkState {
    std::shared_ptr<FrameDelivery> delivery;
    FrameConverter converter{QImage::Format_RGB32};
};

GstFlowReturn OnSample(GstAppSink* sink, gpointer data)
{
    SinkState& state = *static_cast<SinkState*>(data);
    const std::shared_ptr<FrameDelivery>& delivery = state.delivery;
    gst::Sample sample(gst_app_sink_pull_sample(sink), gst::Adopt);
    if (!sample)
        return GST_FLOW_EOS;
    if (delivery->pending.exchange(true))
        return GST_FLOW_OK;  // the UI has not shown the previous one yet
    GstVideoInfo info;
    const bool video = gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()));
    const QSize picture = video ? QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)) : QSize();
    QImage frame = state.converter.Convert(sample.get(), FittedPreviewSize(picture, delivery->Area()));
    QCoreApplication* app = QCoreApplication::instance();
    if (frame.isNull() || !app) {
        delivery->pending = false;
        return GST_FLOW_OK;
    }
    QMetaObject::invokeMethod(
        app,
        [delivery, frame] {
            delivery->pending = false;
            if (delivery->present)
                delivery->present(frame);
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
}

}  // namespace

QSize FittedPreviewSize(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty() || (picture.width() <= area.width() && picture.height() <= area.height()))
        return picture;
    return picture.scaled(area, Qt::KeepAspectRatio).expandedTo(QSize(2, 2));
}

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
    gst::Caps caps(gst_caps_from_string("video/x-raw"), gst::Adopt);
    g_object_set(sink.get(), "caps", caps.get(), "drop", TRUE, "max-buffers", 1u, "sync", TRUE, "qos", TRUE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new SinkState{delivery},
                               [](gpointer p) { delete static_cast<SinkState*>(p); });
    gst_bin_add(GST_BIN(bin.get()), sink.get());
    return std::make_shared<RendererFilter>(name, bin, sink.get());
}
