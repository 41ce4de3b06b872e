// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame stamp and the sync mark: how the test camera labels every frame it
// delivers, so that a recording can be checked frame by frame after it went
// through a lossy encoder, and how the test camera and the test microphone
// mark the same moments of running time, so that A/V sync can be measured.
//
// Layout of a frame of width w and height h (luma only; chroma is neutral
// wherever the stamp or the mark is drawn):
//
//   rows 0 .. h/8 - 1       the stamp band, and nothing else. It holds 16
//                           equal-width blocks across the full width; block i
//                           covers columns i*w/16 .. (i+1)*w/16 - 1 and shows
//                           bit (15 - i) of (frame number mod 65536): block 0
//                           is the most significant bit. A 1 is white (luma
//                           255), a 0 is black (luma 0).
//
//   centred square, side h/4 (SyncMarkRect)
//                           the sync mark: all white while the frame's
//                           timestamp (pipeline running time) modulo 1 s is
//                           below 100 ms, and clearly dark otherwise (mean
//                           luma well below 120).
//
// The test microphone plays its tone in the same window of every second
// (InSyncWindow), so a recording shows the mark and the tone together.
//
// The frame number is the camera's 0-based count of frames since streaming
// started (the buffer OFFSET).
//
// Readers take a luma plane of any size (the layout scales with the frame) as
// bytes with a row stride and a pixel step: 1 for a planar luma or gray image,
// 2 for packed YUY2 (luma at even bytes). The readers average the middle part
// of each area and compare with a threshold, so they work on frames that went
// through lossy coding and scaling.
//
// All functions are pure and thread-safe; this library uses nothing but the
// C++ standard library.

#include <cstdint>
#include <optional>

namespace framestamp {

inline constexpr int kBits = 16;
inline constexpr std::uint8_t kWhite = 255;
inline constexpr std::uint8_t kBlack = 0;
inline constexpr std::uint64_t kSyncPeriodNs = 1000000000;  // 1 s
inline constexpr std::uint64_t kSyncWindowNs = 100000000;   // 100 ms

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The stamp band: rows 0 .. h/8 - 1 across the full width.
Rect BandRect(int width, int height);
// Block i (0 = most significant bit) of the stamp band.
Rect BlockRect(int index, int width, int height);
// The sync mark: a square of side h/4 centred in the frame.
Rect SyncMarkRect(int width, int height);

// True when a frame or audio sample at this running time (ns) falls into the
// sync window: time mod 1 s < 100 ms.
bool InSyncWindow(std::uint64_t runningTimeNs);

// Writes the stamp of frameNumber (mod 65536) into the band's luma. The
// caller keeps the band's chroma neutral.
void DrawStamp(std::uint8_t* luma, int stride, int width, int height, std::uint32_t frameNumber,
               int pixelStep = 1);

// Reads the stamp back; empty when the frame is too small to hold one or a
// block is neither clearly white nor clearly black (not a stamped frame).
std::optional<std::uint16_t> ReadStamp(const std::uint8_t* luma, int stride, int width, int height,
                                       int pixelStep = 1);

// Fills the sync mark square with white luma.
void DrawSyncMark(std::uint8_t* luma, int stride, int width, int height, int pixelStep = 1);

// Mean luma of the middle of the sync mark square (0..255).
double SyncMarkMeanLuma(const std::uint8_t* luma, int stride, int width, int height,
                        int pixelStep = 1);

// True when the frame shows the sync mark (mean luma of the square's middle
// above 160; the camera gives > 200 with the mark and < 120 without).
bool ReadSyncMark(const std::uint8_t* luma, int stride, int width, int height, int pixelStep = 1);

}  // namespace framestamp
