// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/ToneSignal.h"

#include "testdevices/FrameStamp.h"

#include <cmath>

namespace tone {
namespace {

constexpr std::uint64_t kNsPerSecond = 1000000000;
constexpr std::uint64_t kPeriodNs = 1000000;  // 1 kHz

}  // namespace

std::uint64_t SampleTime(std::uint64_t originNs, int rate, std::uint64_t index)
{
    const std::uint64_t r = static_cast<std::uint64_t>(rate);
    return originNs + (index / r) * kNsPerSecond + (index % r) * kNsPerSecond / r;
}

double ValueAt(std::uint64_t timeNs)
{
    if (!framestamp::InSyncWindow(timeNs))
        return 0.0;
    const double phase = static_cast<double>(timeNs % kPeriodNs) / static_cast<double>(kPeriodNs);
    return kAmplitude * std::sin(2.0 * 3.14159265358979323846 * phase);
}

void FillS16(std::int16_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
             int frames)
{
    for (int i = 0; i < frames; ++i) {
        const double v = ValueAt(SampleTime(originNs, rate, firstSample + static_cast<std::uint64_t>(i)));
        const auto sample = static_cast<std::int16_t>(std::lround(v * 32767.0));
        for (int c = 0; c < channels; ++c)
            *dst++ = sample;
    }
}

void FillU8(std::uint8_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
            int frames)
{
    for (int i = 0; i < frames; ++i) {
        const double v = ValueAt(SampleTime(originNs, rate, firstSample + static_cast<std::uint64_t>(i)));
        const auto sample = static_cast<std::uint8_t>(128 + std::lround(v * 127.0));
        for (int c = 0; c < channels; ++c)
            *dst++ = sample;
    }
}

void FillS24(std::uint8_t* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample,
             int frames)
{
    for (int i = 0; i < frames; ++i) {
        const double v = ValueAt(SampleTime(originNs, rate, firstSample + static_cast<std::uint64_t>(i)));
        const auto sample = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607.0)));
        for (int c = 0; c < channels; ++c) {
            *dst++ = static_cast<std::uint8_t>(sample);
            *dst++ = static_cast<std::uint8_t>(sample >> 8);
            *dst++ = static_cast<std::uint8_t>(sample >> 16);
        }
    }
}

void FillF32(float* dst, int channels, int rate, std::uint64_t originNs, std::uint64_t firstSample, int frames)
{
    for (int i = 0; i < frames; ++i) {
        const auto sample =
            static_cast<float>(ValueAt(SampleTime(originNs, rate, firstSample + static_cast<std::uint64_t>(i))));
        for (int c = 0; c < channels; ++c)
            *dst++ = sample;
    }
}

}  // namespace tone
