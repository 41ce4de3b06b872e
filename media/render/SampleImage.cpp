#include "media/render/SampleImage.h"

#include "media/gst/MappedVideoFrame.h"

QImage CopyBgrImage(GstSample* sample)
{
    GstVideoInfo info;
    if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGR)
        return {};
    const gst::MappedVideoFrame frame(&info, gst_sample_get_buffer(sample));
    if (!frame.ok())
        return {};
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(frame.get(), 0)), GST_VIDEO_INFO_WIDTH(&info),
                  GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(frame.get(), 0), QImage::Format_BGR888)
        .copy();
}
