// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Compresses the test camera's YUY2 frames to baseline JPEG (4:2:2, quality
// 85 by default) with libturbojpeg, as an MJPG webcam delivers them.
//
// One encoder per stream and frame size; not thread-safe (the streaming
// thread owns it). No GStreamer types.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JpegEncoder {
public:
    // width must be even.
    JpegEncoder(int width, int height, int quality = 85);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Compresses one frame of packed YUY2 rows (stride bytes apart). On
    // success returns true and the JPEG bytes are in Data()/Size() until the
    // next call; on failure returns false and Error() says why.
    bool EncodeYuy2(const std::uint8_t* yuy2, int stride);

    const std::uint8_t* Data() const { return out_.data(); }
    std::size_t Size() const { return size_; }
    const std::string& Error() const { return error_; }

private:
    struct HandleFree {
        void operator()(void* handle) const;
    };

    int width_;
    int height_;
    int quality_;
    std::unique_ptr<void, HandleFree> handle_;
    std::vector<std::uint8_t> y_, u_, v_;  // planar 4:2:2 scratch
    std::vector<std::uint8_t> out_;         // worst-case sized output
    std::size_t size_ = 0;
    std::string error_;
};
