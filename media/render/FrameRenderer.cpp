// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/FrameRenderer.h"
#include "media/render/RendererFilter.h"
#include "media/render/SampleImage.h"
#include <QCoreApplication>
#include <gst/app/gstappsink.h>
#include <ctime>

namespace {

// What the sink's callback holds: the way to the window, and the converter
// it keeps between frames (the streaming thread's alone).
struct SinkState {
    std::shared_ptr<FrameDelivery> delivery;
    FrameConverter converter{QImage::Format_RGB32};
};

// When the sample's frame was captured, on the monotonic clock: its
// timestamp is a running time of the pipeline's clock, which need not be the
// monotonic one (an audio source's clock may drive the pipeline), so the
// time since the capture is taken on the pipeline's clock and put back from
// now on the monotonic one. 0 when the frame or the sink has no time.
qint64 CaptureTime(GstAppSink* sink, GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstSegment* segment = gst_sample_get_segment(sample);
    gst::Clock clock(gst_element_get_clock(GST_ELEMENT(sink)), gst::Adopt);
    if (!buffer || !segment || !clock || !GST_BUFFER_PTS_IS_VALID(buffer))
        return 0;
    const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return 0;
    const GstClockTime captured = gst_element_get_base_time(GST_ELEMENT(sink)) + running;
    const GstClockTime now = gst_clock_get_time(clock.get());
    return MonotonicNs() - (qint64(now) - qint64(captured));
}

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
    const qint64 captured = CaptureTime(sink, sample.get());
    QImage frame = state.converter.Convert(sample.get(), FittedPreviewSize(picture, delivery->Area()));
    QCoreApplication* app = QCoreApplication::instance();
    if (frame.isNull() || !app) {
        delivery->pending = false;
        return GST_FLOW_OK;
    }
    QMetaObject::invokeMethod(
        app,
        [delivery, frame, captured] {
            delivery->pending = false;
            if (delivery->present)
                delivery->present(frame, captured);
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

qint64 MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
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
    // A live camera's frames come when they are captured: each is shown as
    // soon as it is there. A sink that waits for the clock holds every frame
    // for the pipeline's latency, which its own processing deadline (20 ms)
    // lengthens beyond the camera's frame period.
    g_object_set(sink.get(), "caps", caps.get(), "drop", TRUE, "max-buffers", 1u, "sync", FALSE,
                 "enable-last-sample", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new SinkState{delivery},
                               [](gpointer p) { delete static_cast<SinkState*>(p); });
    gst_bin_add(GST_BIN(bin.get()), sink.get());
    return std::make_shared<RendererFilter>(name, bin, sink.get());
}
