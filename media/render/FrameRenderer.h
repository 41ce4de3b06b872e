// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The mixing renderer: an appsink whose frames reach the UI thread with a
// queued call. At most one frame is on its way at a time, and only that one
// is made into a picture: converted to 32-bit RGB (the window's own format)
// and scaled down to the size the window paints it at, in one pass on the
// streaming thread. A slow UI
// drops frames, never the capture. The sink's callback holds only the
// FrameDelivery it shares with whoever shows the frames, so it never outlives
// what it calls.
//
// Each frame goes with the time it was captured (its timestamp on the
// pipeline's clock), told on the monotonic clock (CLOCK_MONOTONIC, in ns) so
// that whoever shows it can tell how long it took; 0 when the frame has no
// timestamp.

#include "media/graph/BaseFilter.h"
#include <QImage>
#include <QSize>
#include <atomic>
#include <functional>
#include <memory>

struct FrameDelivery {
    std::atomic<bool> pending{false};  // a frame is on its way to the UI thread
    // Called on the UI thread with each frame and its capture time; set
    // before the renderer is made.
    std::function<void(const QImage&, qint64 capturedNs)> present;
    // The area the frames are painted in, in device pixels (UI thread).
    void SetArea(QSize area) { area_ = (quint64(quint32(area.width())) << 32) | quint32(area.height()); }
    QSize Area() const
    {
        const quint64 a = area_;
        return QSize(int(a >> 32), int(a & 0xffffffffu));
    }

private:
    std::atomic<quint64> area_{0};
};

// The size a picture is shown at in an area: fitted, aspect ratio kept, and
// never larger than the picture.
QSize FittedPreviewSize(QSize picture, QSize area);

bool FrameRendererAvailable();

// The monotonic clock (CLOCK_MONOTONIC), in ns.
qint64 MonotonicNs();

// The renderer's filter, named `name`; null when appsink is missing.
std::shared_ptr<IBaseFilter> MakeFrameRenderer(const QString& name, const std::shared_ptr<FrameDelivery>& delivery);
