// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's pictures: the size the renderer scales to, and the
// conversion of a raw frame to 24-bit RGB.
#include "media/gst/GstPtr.h"
#include "media/render/FrameRenderer.h"
#include "media/render/SampleImage.h"
#include <gst/video/video.h>
#include <gtest/gtest.h>

TEST(FittedPreviewSize, ThePictureIsFittedIntoTheWindowAndNeverEnlarged)
{
    const struct {
        QSize picture, area, fitted;
    } cases[] = {
        {{1920, 1080}, {640, 480}, {640, 360}},   // letterboxed
        {{640, 480}, {1280, 360}, {480, 360}},    // pillarboxed
        {{640, 480}, {1024, 768}, {640, 480}},    // a larger window: painted as it is
        {{640, 480}, {640, 480}, {640, 480}},
        {{1920, 1080}, {1, 1}, {2, 2}},           // a window shrunk to nothing
        {{1280, 720}, {}, {1280, 720}},           // no window size yet
    };
    for (const auto& c : cases)
        EXPECT_EQ(FittedPreviewSize(c.picture, c.area), c.fitted)
            << c.picture.width() << "x" << c.picture.height() << " in " << c.area.width() << "x" << c.area.height();
}

TEST(SampleImage, ARawFrameIsConvertedToBgrOfTheSameSize)
{
    gst_init(nullptr, nullptr);
    // 4x2 I420, left half red and right half blue (BT.601 limited range).
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 4, 2);
    gst::Buffer buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr), gst::Adopt);
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_WRITE));
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x)
            static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 0))[row * GST_VIDEO_FRAME_COMP_STRIDE(&frame, 0) + x] =
                x < 2 ? 81 : 41;
    const guint8 u[] = {90, 240}, v[] = {240, 110};
    for (int x = 0; x < 2; ++x) {
        static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 1))[x] = u[x];
        static_cast<guint8*>(GST_VIDEO_FRAME_COMP_DATA(&frame, 2))[x] = v[x];
    }
    gst_video_frame_unmap(&frame);
    gst::Caps caps(gst_video_info_to_caps(&info), gst::Adopt);
    gst::Sample sample(gst_sample_new(buffer.get(), caps.get(), nullptr, nullptr), gst::Adopt);

    const QImage image = ConvertToBgrImage(sample.get());
    ASSERT_EQ(image.size(), QSize(4, 2));
    const QColor red = image.pixelColor(0, 1), blue = image.pixelColor(3, 0);
    EXPECT_GT(red.red(), 230);
    EXPECT_LT(red.blue(), 30);
    EXPECT_GT(blue.blue(), 230);
    EXPECT_LT(blue.red(), 30);
    // Scaled in the same pass, into the window's 32-bit format.
    const QImage half = FrameConverter(QImage::Format_RGB32).Convert(sample.get(), QSize(2, 1));
    ASSERT_EQ(half.size(), QSize(2, 1));
    EXPECT_EQ(half.format(), QImage::Format_RGB32);
    EXPECT_GT(half.pixelColor(0, 0).red(), 200);
    EXPECT_GT(half.pixelColor(1, 0).blue(), 200);
}
