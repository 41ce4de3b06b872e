// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test microphone's signal: a 1 kHz sine at half full scale while the
// sample's running time is in the sync window (framestamp::InSyncWindow: the
// first 100 ms of every second), exact digital silence otherwise (0 for S16,
// S24 and F32, 128 for U8). The phase follows the running time, so the tone is continuous
// across buffers; every channel carries the same signal.
//
// Pure functions; nothing but the C++ standard library.

#include <cstdint>

namespace tone {

inline constexpr double kFrequencyHz = 1000.0;
inline constexpr double kAmplitude = 0.5;  // of full scale

// Running time (ns) of sample `index` of a stream whose sample 0 is at
// originNs: originNs + index / rate seconds, rounded down, exact for any index.
std::uint64_t SampleTime(std::uint64_t originNs, int rate, std::uint64_t index);

// The signal in -1..1 at running time timeNs.
double ValueAt(std::uint64_t timeNs);

// Fills `frames` interleaved frames of `channels` samples, for samples
// firstSample, firstSample + 1, ... of the stream.
void FillS16(std::int16_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
             int frames);
void FillU8(std::uint8_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
            int frames);
// S24LE: three bytes a sample, little-endian.
void FillS24(std::uint8_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
             int frames);
void FillF32(float* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample, int frames);

}  // namespace tone
