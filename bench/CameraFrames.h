// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The synthetic camera's own frames, made again after the fact: the camera
// (kestrovacamsrc, not live) in the given scene and format, through the
// elements the program puts behind it (jpegdec for MJPG, videoconvert), as
// the I420 pictures the video encoder is handed. Frame n of a scene is the
// same whenever it is made, so these are what a recording of frame n was
// made from (for the test pattern: with the sync mark where a camera started
// on a whole second shows it).
//
// Needs the synthetic devices' plugin on GST_PLUGIN_PATH. Use from one thread.

#include "media/gst/GstPtr.h"

#include <QString>
#include <cstdint>
#include <vector>

struct CameraFormat {
    const char* name;         // "yuy2-640x480", "mjpg-1920x1080"
    const char* pixelFormat;  // as the camera's caps name it: "YUY2" or "image/jpeg"
    int width, height;
};

class CameraFrames {
public:
    // scene: "pattern", "calm" or "noisy".
    CameraFrames(const QString& scene, const CameraFormat& format);
    ~CameraFrames();
    CameraFrames(const CameraFrames&) = delete;
    CameraFrames& operator=(const CameraFrames&) = delete;

    // Empty when the pipeline could not be made or started.
    QString Error() const { return error_; }
    // Bytes of one picture: width * height * 3 / 2.
    std::size_t PictureBytes() const;
    // The next frame, numbered from 0; false at an error.
    bool Next(std::vector<std::uint8_t>& picture);
    // Skips ahead to frame `number` (never back) and returns it in picture.
    bool Frame(std::uint64_t number, std::vector<std::uint8_t>& picture);

private:
    CameraFormat format_;
    gst::Element pipeline_;
    gst::Element sink_;
    std::uint64_t next_ = 0;
    QString error_;
};
