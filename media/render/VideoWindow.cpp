// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/VideoWindow.h"
#include "media/graph/MediaError.h"
#include "media/render/WindowRenderer.h"
#include <QPainter>
#include <QPointer>
#include <cstdlib>
#include <utility>

bool TVideoWindow::MixingRendererAvailable()
{
    return FrameRendererAvailable();
}

TVideoWindow::TVideoWindow(TFilterGraph& graph, QString name, QWidget* parent)
    : QWidget(parent), TGraphComponent(graph, std::move(name))
{
    setObjectName(Name());
    setAttribute(Qt::WA_OpaquePaintEvent);
    mode_ = MixingRendererAvailable() ? vmVMR : vmNormal;
    delivery_ = std::make_shared<FrameDelivery>();
    delivery_->present = [window = QPointer<TVideoWindow>(this)](const QImage& frame, qint64 capturedNs) {
        if (window)
            window->Present(frame, capturedNs);
    };
}

std::shared_ptr<IBaseFilter> TVideoWindow::CreateFilter()
{
    framesShown_ = 0;
    if (mode_ != vmVMR)
        return MakeWindowRenderer(Name());
    delivery_->SetArea(AreaInPixels());
    return MakeFrameRenderer(Name(), delivery_);
}

QSize TVideoWindow::AreaInPixels() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

void TVideoWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    delivery_->SetArea(AreaInPixels());
}

void TVideoWindow::GraphAboutToRun()
{
    if (mode_ != vmNormal || !filter_ || !filter_->Pins().front()->IsConnected())
        return;
    // The renderer draws into this widget's own native window.
    DrawInto(*filter_, guintptr(winId()));
}

void TVideoWindow::ReleaseFilter()
{
    filter_->StopAndDisconnect();
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(filter_->Element(), &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
        throw EMediaError(DescribeHResult(E_FAIL), E_FAIL);
    frame_ = QImage();
    frameCaptured_ = 0;
    update();
}

void TVideoWindow::SetOverlay(RecordingOverlay* overlay)
{
    overlay_ = overlay;
    update();
}

void TVideoWindow::Present(const QImage& frame, qint64 capturedNs)
{
    if (!filter_)
        return;  // a frame that arrived after the renderer went away
    frame_ = frame;
    frameCaptured_ = capturedNs;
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
    if (mode_ != vmVMR)
        return;
    const QRect target = frame_.isNull() ? rect() : KeepAspectRatio ? LetterboxRect(frame_.size(), rect()) : rect();
    // The renderer made the frame at the size it is painted at (give or take
    // a rounding): it is painted as it is, without scaling it again.
    const bool asItIs = devicePixelRatioF() == 1.0 && std::abs(target.width() - frame_.width()) <= 1 &&
                        std::abs(target.height() - frame_.height()) <= 1;
    if (!frame_.isNull() && asItIs) {
        painter.drawImage(target.topLeft(), frame_);
    } else if (!frame_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame_);
    }
    if (overlay_)
        overlay_->Paint(painter, target);
    if (frameCaptured_ != 0) {
        const qint64 latency = MonotonicNs() - std::exchange(frameCaptured_, 0);
        emit FramePainted(latency);
    }
}
