// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/CameraFrames.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstring>

// Runs a GStreamer pipeline that ends in an appsink and hands its pictures out one by one as
// packed I420. The constructor builds and starts it or leaves a message in error_; Next pulls one
// sample, copies its planes and advances next_; Frame repeats Next until the wanted number has
// come out. An error is never cleared, so once one is set every later Next fails at once.
CameraFrames::CameraFrames(const QString& scene, const CameraFormat& format) : format_(format)
{
    const bool jpeg = std::strcmp(format.pixelFormat, "image/jpeg") == 0;
    const QString caps =
        jpeg ? QStringLiteral("image/jpeg,width=%1,height=%2,framerate=30/1 ! jpegdec").arg(format.width).arg(format.height)
             : QStringLiteral("video/x-raw,format=%1,width=%2,height=%3,framerate=30/1")
                   .arg(QLatin1String(format.pixelFormat))
                   .arg(format.width)
                   .arg(format.height);
    // With sync=false the sink does not hold frames back to the clock, so they come as fast as
    // they are made. The sink queues at most four, and since it is not told to drop, a full queue
    // blocks the pipeline instead of losing frames, which keeps the count in next_ true.
    const QString description =
        QStringLiteral("kestrovacamsrc is-live=false scene=%1 ! %2 ! videoconvert ! video/x-raw,format=I420 "
                       "! appsink name=out sync=false max-buffers=4")
            .arg(scene, caps);
    GError* raw = nullptr;
    pipeline_ = gst::Element(gst_parse_launch(description.toUtf8().constData(), &raw), gst::Adopt);
    const gst::Error error(raw);
    // The parser can return an element and an error together, so both are checked. Leaving here
    // keeps sink_ empty; the check of error_ in Next is what stops it from being used.
    if (error || !pipeline_) {
        error_ = error ? QString::fromUtf8(error->message) : QStringLiteral("the camera pipeline cannot be made");
        return;
    }
    sink_ = gst::Element(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "out"), gst::Adopt);
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        error_ = QStringLiteral("the camera pipeline does not start");
}

CameraFrames::~CameraFrames()
{
    if (pipeline_)
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
}

std::size_t CameraFrames::PictureBytes() const
{
    return std::size_t(format_.width) * std::size_t(format_.height) * 3 / 2;
}

bool CameraFrames::Next(std::vector<std::uint8_t>& picture)
{
    if (!error_.isEmpty())
        return false;
    // Null means that the stream ended or that nothing came within 60 seconds.
    gst::Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), 60 * GST_SECOND), gst::Adopt);
    if (!sample) {
        error_ = QStringLiteral("the camera gave no frame %1").arg(next_);
        return false;
    }
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
        error_ = QStringLiteral("the camera's frames have no video caps");
        return false;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)) {
        error_ = QStringLiteral("a camera frame cannot be read");
        return false;
    }
    // Tightly packed planes, whatever strides the converter used.
    picture.resize(PictureBytes());
    std::uint8_t* out = picture.data();
    for (guint plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? format_.width : format_.width / 2;
        const int height = plane == 0 ? format_.height : format_.height / 2;
        const auto* in = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
        // The output pointer moves on by the packed width and is not reset between planes, so U
        // follows Y and V follows U. At 640x480 that is 307200 + 76800 + 76800 = 460800 bytes, as
        // PictureBytes says.
        for (int y = 0; y < height; ++y, out += width)
            std::memcpy(out, in + std::ptrdiff_t(y) * stride, std::size_t(width));
    }
    gst_video_frame_unmap(&frame);
    ++next_;
    return true;
}

bool CameraFrames::Frame(std::uint64_t number, std::vector<std::uint8_t>& picture)
{
    // With next_ at 5, frames 0 to 4 are already gone, so asking for 4 fails. next_ is at least 1
    // here, so the subtraction in the message cannot wrap.
    if (number < next_) {
        error_ = QStringLiteral("frame %1 asked for after frame %2").arg(number).arg(next_ - 1);
        return false;
    }
    while (next_ <= number)
        if (!Next(picture))
            return false;
    return true;
}
