#pragma once
// A video sample's picture as a QImage in 24-bit BGR (RGB24: the format the
// frame grabber gives and the video window paints), converted from whatever
// raw format it has and scaled in the same pass.

#include <QImage>
#include <QSize>
#include <gst/video/video.h>

class BgrConverter {
public:
    BgrConverter() = default;
    ~BgrConverter();
    BgrConverter(const BgrConverter&) = delete;
    BgrConverter& operator=(const BgrConverter&) = delete;

    // The sample's picture at `size` (empty: its own size) in a QImage of its
    // own; a null image when the sample is not raw video or cannot be read.
    // The converter made for one input and size is kept for the next frame.
    QImage Convert(GstSample* sample, QSize size = {});

private:
    GstVideoConverter* converter_ = nullptr;
    GstVideoInfo in_{};
    QSize out_;
};

// The sample's picture at its own size.
QImage ConvertToBgrImage(GstSample* sample);
