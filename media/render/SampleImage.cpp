// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/SampleImage.h"

#include "media/gst/MappedVideoFrame.h"

FrameConverter::~FrameConverter()
{
    if (converter_)
        gst_video_converter_free(converter_);
}

QImage FrameConverter::Convert(GstSample* sample, QSize size)
{
    GstVideoInfo in;
    if (!sample || !gst_sample_get_buffer(sample) || !gst_video_info_from_caps(&in, gst_sample_get_caps(sample)))
        return {};
    if (size.isEmpty())
        size = QSize(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in));
    const gst::MappedVideoFrame source(&in, gst_sample_get_buffer(sample));
    if (!source.ok())
        return {};
    QImage image(size, format_);
    if (image.isNull())
        return {};

    // QImage's 32-bit RGB is one native word per pixel, 0xffRRGGBB.
    const GstVideoFormat format = format_ == QImage::Format_BGR888               ? GST_VIDEO_FORMAT_BGR
                                  : Q_BYTE_ORDER == Q_LITTLE_ENDIAN              ? GST_VIDEO_FORMAT_BGRx
                                                                                 : GST_VIDEO_FORMAT_xRGB;
    GstVideoInfo out;
    gst_video_info_set_format(&out, format, guint(size.width()), guint(size.height()));
    // Only the format and the size change.
    out.fps_n = in.fps_n;
    out.fps_d = in.fps_d;
    out.interlace_mode = in.interlace_mode;
    out.par_n = 1;
    out.par_d = 1;
    in.par_n = 1;
    in.par_d = 1;
    out.stride[0] = int(image.bytesPerLine());
    if (!converter_ || !gst_video_info_is_equal(&in, &in_) || size != out_) {
        if (converter_)
            gst_video_converter_free(converter_);
        // Nearest-neighbour scaling and no dithering: a picture to look at,
        // made 30 times a second. Scaling and converting in one pass this way
        // costs less than converting the full picture alone (0.5 against
        // 0.8 ms for 640x480 YUY2 to 408x306 here); linear scaling would cost
        // more than both.
        converter_ = gst_video_converter_new(
            &in, &out,
            gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
                              GST_VIDEO_RESAMPLER_METHOD_NEAREST, GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                              GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr));
        in_ = in;
        out_ = size;
        if (!converter_)
            return {};
    }
    // The image's own rows are the converter's destination frame.
    GstVideoFrame target{};
    target.info = out;
    target.data[0] = image.bits();
    gst_video_converter_frame(converter_, source.get(), &target);
    return image;
}

QImage ConvertToBgrImage(GstSample* sample)
{
    return FrameConverter(QImage::Format_BGR888).Convert(sample);
}
