// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/JpegEncoder.h"

#include <turbojpeg.h>

void JpegEncoder::HandleFree::operator()(void* handle) const
{
    tjDestroy(handle);
}

JpegEncoder::JpegEncoder(int width, int height, int quality)
    : width_(width),
      height_(height),
      quality_(quality),
      handle_(tjInitCompress()),
      y_(static_cast<std::size_t>(width) * height),
      u_(static_cast<std::size_t>(width / 2) * height),
      v_(static_cast<std::size_t>(width / 2) * height),
      out_(tjBufSize(width, height, TJSAMP_422))
{
    if (!handle_)
        error_ = tjGetErrorStr2(nullptr);
}

JpegEncoder::~JpegEncoder() = default;

bool JpegEncoder::EncodeYuy2(const std::uint8_t* yuy2, int stride)
{
    if (!handle_)
        return false;
    const int halfWidth = width_ / 2;
    for (int row = 0; row < height_; ++row) {
        const std::uint8_t* src = yuy2 + static_cast<std::ptrdiff_t>(row) * stride;
        std::uint8_t* y = y_.data() + static_cast<std::ptrdiff_t>(row) * width_;
        std::uint8_t* u = u_.data() + static_cast<std::ptrdiff_t>(row) * halfWidth;
        std::uint8_t* v = v_.data() + static_cast<std::ptrdiff_t>(row) * halfWidth;
        for (int pair = 0; pair < halfWidth; ++pair, src += 4) {
            y[2 * pair] = src[0];
            u[pair] = src[1];
            y[2 * pair + 1] = src[2];
            v[pair] = src[3];
        }
    }
    const unsigned char* planes[3] = {y_.data(), u_.data(), v_.data()};
    const int strides[3] = {width_, halfWidth, halfWidth};
    unsigned char* out = out_.data();
    unsigned long size = static_cast<unsigned long>(out_.size());
    if (tjCompressFromYUVPlanes(handle_.get(), planes, width_, strides, height_, TJSAMP_422, &out, &size,
                                quality_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        error_ = tjGetErrorStr2(handle_.get());
        size_ = 0;
        return false;
    }
    size_ = size;
    return true;
}
