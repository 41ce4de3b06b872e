// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A video buffer mapped for reading as a GstVideoFrame for one scope, and
// unmapped when the scope ends.

#include <gst/video/video.h>

namespace gst {

class MappedVideoFrame {
public:
    MappedVideoFrame(const GstVideoInfo* info, GstBuffer* buffer)
        : mapped_(gst_video_frame_map(&frame_, const_cast<GstVideoInfo*>(info), buffer, GST_MAP_READ))
    {
    }
    ~MappedVideoFrame()
    {
        if (mapped_)
            gst_video_frame_unmap(&frame_);
    }
    MappedVideoFrame(const MappedVideoFrame&) = delete;
    MappedVideoFrame& operator=(const MappedVideoFrame&) = delete;

    bool ok() const { return mapped_; }
    const GstVideoFrame* get() const { return &frame_; }

private:
    GstVideoFrame frame_{};
    bool mapped_;
};

}  // namespace gst
