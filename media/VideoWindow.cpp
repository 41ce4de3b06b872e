#include "media/VideoWindow.h"
#include "media/MediaError.h"
#include "media/SampleImage.h"
#include <QCoreApplication>
#include <QPainter>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

namespace {
class RendererFilter : public IBaseFilter {
public:
    RendererFilter(const QString& name, gst::Element bin, GstElement* first) : IBaseFilter(name, std::move(bin))
    {
        gst::Pad in(gst_element_get_static_pad(first, "sink"), gst::Adopt);
        GstPad* input = gst_ghost_pad_new("VMR Input0", in.get());
        gst_element_add_pad(Element(), input);
        AddPin(gst::Pad(input, gst::AddRef), PINDIR_INPUT, QStringLiteral("VMR Input0"));
    }
};

const char* NormalRendererFactory()
{
    for (const char* f : {"xvimagesink", "ximagesink"})
        if (gst::HasFactory(f))
            return f;
    return nullptr;
}
}  // namespace

bool TVideoWindow::MixingRendererAvailable()
{
    return gst::HasFactory("appsink");
}

TVideoWindow::TVideoWindow(TFilterGraph& graph, QString name, QWidget* parent)
    : QWidget(parent), TGraphComponent(graph, std::move(name))
{
    setObjectName(Name());
    setAttribute(Qt::WA_OpaquePaintEvent);
    mode_ = MixingRendererAvailable() ? vmVMR : vmNormal;
    delivery_ = std::make_shared<Delivery>();
    delivery_->window = this;
}

std::shared_ptr<IBaseFilter> TVideoWindow::CreateFilter()
{
    framesShown_ = 0;
    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    if (mode_ == vmVMR) {
        gst::Element sink = gst::Make("appsink");
        if (!sink)
            return nullptr;
        gst::Caps caps(gst_caps_from_string("video/x-raw,format=BGR"), gst::Adopt);
        g_object_set(sink.get(), "caps", caps.get(), "drop", TRUE, "max-buffers", 1u, "sync", TRUE,
                     "qos", TRUE, "enable-last-sample", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &TVideoWindow::OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, new std::shared_ptr<Delivery>(delivery_),
                                   [](gpointer p) { delete static_cast<std::shared_ptr<Delivery>*>(p); });
        gst_bin_add(GST_BIN(bin.get()), sink.get());
        return std::make_shared<RendererFilter>(Name(), bin, sink.get());
    }
    const char* factory = NormalRendererFactory();
    if (!factory)
        return nullptr;
    gst::Element convert = gst::Make("videoconvert");
    gst::Element sink = gst::Make(factory);
    g_object_set(sink.get(), "force-aspect-ratio", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), convert.get(), sink.get(), nullptr);
    gst_element_link(convert.get(), sink.get());
    return std::make_shared<RendererFilter>(Name(), bin, convert.get());
}

void TVideoWindow::GraphAboutToRun()
{
    if (mode_ != vmNormal || !filter_ || !filter_->Pins().front()->IsConnected())
        return;
    // The renderer draws into this widget's own native window.
    GstElement* sink = gst_bin_get_by_interface(GST_BIN(filter_->Element()), GST_TYPE_VIDEO_OVERLAY);
    gst::Element owned(sink, gst::Adopt);
    if (owned)
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(owned.get()), guintptr(winId()));
}

void TVideoWindow::ReleaseFilter()
{
    filter_->StopAndDisconnect();
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(filter_->Element(), &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
        throw EMediaError(DescribeHResult(E_FAIL), E_FAIL);
    frame_ = QImage();
    update();
}

GstFlowReturn TVideoWindow::OnSample(GstAppSink* sink, gpointer data)
{
    const std::shared_ptr<Delivery>& delivery = *static_cast<std::shared_ptr<Delivery>*>(data);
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
            if (delivery->window)
                delivery->window->Present(copy);
        },
        Qt::QueuedConnection);
    return GST_FLOW_OK;
}

void TVideoWindow::Present(const QImage& frame)
{
    if (!filter_)
        return;  // a frame that arrived after the renderer went away
    frame_ = frame;
    ++framesShown_;
    update();
    emit FrameShown();
}

QRect LetterboxRect(const QSize& picture, const QRect& area)
{
    if (picture.isEmpty() || area.isEmpty())
        return area;
    QSize scaled = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.x() + (area.width() - scaled.width()) / 2, area.y() + (area.height() - scaled.height()) / 2,
                 scaled.width(), scaled.height());
}

void TVideoWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull() || mode_ != vmVMR)
        return;
    const QRect target = KeepAspectRatio ? LetterboxRect(frame_.size(), rect()) : rect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame_);
}
