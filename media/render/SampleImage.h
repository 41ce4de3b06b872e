#pragma once
// A copy of a video sample in 24-bit BGR (the format the frame grabber and
// the video window ask for) as a QImage.

#include <QImage>
#include <gst/gst.h>

// The sample's picture, copied; a null image when the sample is not BGR
// video or cannot be read.
QImage CopyBgrImage(GstSample* sample);
