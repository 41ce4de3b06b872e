#pragma once
// The mixing renderer: an appsink whose frames (24-bit BGR) are copied on the
// streaming thread and handed to the UI thread with a queued call. At most
// one frame is on its way at a time: a slow UI drops frames, never the
// capture. The sink's callback holds only the FrameDelivery it shares with
// whoever shows the frames, so it never outlives what it calls.

#include "media/graph/BaseFilter.h"
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>

struct FrameDelivery {
    std::atomic<bool> pending{false};  // a frame is on its way to the UI thread
    // Called on the UI thread with each frame; set before the renderer is made.
    std::function<void(const QImage&)> present;
};

bool FrameRendererAvailable();

// The renderer's filter, named `name`; null when appsink is missing.
std::shared_ptr<IBaseFilter> MakeFrameRenderer(const QString& name, const std::shared_ptr<FrameDelivery>& delivery);
