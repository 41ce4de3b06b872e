// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame grabber component: an in-place filter that keeps the latest frame
// of the video passing through it (sample buffering), so that the program can
// copy it at any time as 24-bit RGB. The frames pass as they come: the
// conversion is paid for a copy only, not for every frame of the preview.
//
// The latest frame is written on the streaming thread and read on the UI
// thread, under the lock of a block that the grabber and its probe share:
// the probe never reaches the grabber itself, which may go first.

#include "media/graph/GraphComponent.h"
#include "media/formats/MediaType.h"
#include <QImage>
#include <memory>
#include <mutex>

class TSampleGrabber : public TGraphComponent {
public:
    // Checks that the grabbing elements exist; if they do not, creation fails
    // with EAssertionFailed "The SampleGrabber Filter is not available on this system."
    TSampleGrabber(TFilterGraph& graph, QString name);

    // Video, RGB24, VideoInfo, fixed-size samples, no temporal compression,
    // sample size 1, no format block.
    const AM_MEDIA_TYPE& MediaType() const { return mediaType_; }

    // Copies the current frame into the bitmap; false (bitmap untouched) when
    // no frame has passed yet.
    bool GetBitmap(QImage& bitmap) const;

    // Whether the elements a grabber needs are registered.
    static bool Available();

protected:
    std::shared_ptr<IBaseFilter> CreateFilter() override;
    void ReleaseFilter() override;

private:
    struct Latest {
        std::mutex mutex;
        gst::Sample sample;  // guarded by mutex
    };
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer latest);

    AM_MEDIA_TYPE mediaType_;
    std::shared_ptr<Latest> latest_ = std::make_shared<Latest>();
};
