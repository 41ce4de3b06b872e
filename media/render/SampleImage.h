// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A video sample's picture as a QImage, converted from whatever raw format it
// has and scaled in the same pass: in 24-bit BGR (RGB24, what the frame
// grabber gives), or in 32-bit RGB (what the video window paints: the
// format of the window's own surface, so painting it is a plain copy).

#include <QImage>
#include <QSize>
#include <gst/video/video.h>

class FrameConverter {
public:
    // `format`: QImage::Format_BGR888 or QImage::Format_RGB32.
    explicit FrameConverter(QImage::Format format) : format_(format) {}
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The sample's picture at `size` (empty: its own size) in a QImage of its
    // own; a null image when the sample is not raw video or cannot be read.
    // The converter made for one input and size is kept for the next frame.
    QImage Convert(GstSample* sample, QSize size = {});

private:
    QImage::Format format_;
    GstVideoConverter* converter_ = nullptr;
    GstVideoInfo in_{};
    QSize out_;
};

// The sample's picture at its own size in 24-bit BGR.
QImage ConvertToBgrImage(GstSample* sample);
