// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test camera's picture. Under the frame stamp band (see FrameStamp.h) a
// colourful texture (diagonal waves over a soft checkerboard) scrolls to the
// left by two pixels per frame, so a preview shows motion that an encoder's
// motion search follows cheaply. The centre square (the sync mark's place) is
// a patch of fresh low-amplitude noise in every frame, mean luma about 70: it
// soaks up whatever bits a fine quantiser offers and vanishes at a coarse
// one, so an encoder's rate control can reach both high and low targets. When
// the frame carries the sync mark the square is plain white instead. A
// frame's picture depends only on its number and whether it carries the mark.
//
// Measured with libavcodec's WMV2 encoder (the one behind avenc_wmv2) on two
// vCPUs: at 640x480, 30 fps, a converging rate control lands within 2 % of
// 267264 and of 804864 bit/s; 1920x1080 encodes at about 100 fps. Painting
// a frame is a row copy of the precomputed texture plus the noise patch and
// the stamp: under a millisecond for 1920x1080.
//
// One painter per stream; not thread-safe (the streaming thread owns it).
// Uses nothing but the C++ standard library.

#include <cstddef>
#include <cstdint>
#include <vector>

class TestPicture {
public:
    // width must be even and at least 16, height at least 8.
    TestPicture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one YUY2 frame with the tightest stride (2 * width).
    std::size_t Yuy2Size() const;

    // Paints frame frameNumber as packed YUY2 (Y0 U Y1 V), rows of stride
    // bytes (stride >= 2 * width). syncMark draws the white centre square
    // instead of the noise patch.
    void PaintYuy2(std::uint8_t* dst, int stride, std::uint32_t frameNumber, bool syncMark);

    // The scroll step in pixels per frame (even, so chroma pairs stay whole).
    int ScrollStep() const { return step_; }

private:
    void BuildTexture();
    void PaintNoise(std::uint8_t* dst, int stride);

    int width_;
    int height_;
    int period_;  // horizontal period of the texture, pixels (even)
    int step_;
    int textureStride_;                 // bytes per texture row: 2 * (width + period)
    std::vector<std::uint8_t> texture_;  // YUY2 rows, one per frame row
    std::vector<std::uint8_t> bandRow_;  // one YUY2 row of the stamp band, reused
    std::uint64_t noiseState_;
};
