// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How close a decoded picture is to the camera's own: the mean squared error
// over all three planes (each sample counted once, as ffmpeg's psnr filter
// does) and SSIM (8x8 windows stepped by 4, luma weighted 4 to each chroma
// plane's 1, as ffmpeg's ssim filter computes it), both over the picture
// below the frame stamp band. The band (FrameStamp.h) is left out: it is a
// label, different in every frame, and a picture shown again for a later
// frame is to be judged by how much of the scene it misses, not by its label.
//
// Pictures are planar I420 of an even size, planes tightly packed. Pure;
// any thread.

#include <cstdint>

struct PictureScore {
    double mse = 0;   // mean squared error, 0..65025
    double ssim = 0;  // 0..1
};

PictureScore ComparePictures(const std::uint8_t* decoded, const std::uint8_t* source, int width, int height);

// PSNR in dB of a mean squared error (99 for none).
double Psnr(double mse);
