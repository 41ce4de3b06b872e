#pragma once
// The frame grabber component: an in-place filter that converts the video
// passing through it to 24-bit RGB and keeps the latest frame (sample
// buffering), so that the program can copy it at any time.
//
// The latest frame is written on the streaming thread and read on the UI
// thread under mutex_.

#include "media/GraphComponent.h"
#include "media/MediaType.h"
#include <QImage>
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
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    AM_MEDIA_TYPE mediaType_;
    mutable std::mutex mutex_;
    gst::Sample latest_;  // guarded by mutex_
};
