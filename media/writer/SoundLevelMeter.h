// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The level of the sound that goes into the file. A probe on the writer's
// sound after its conversion to the file's format (32-bit float, the
// profile's rate and channels) measures each block as it passes (a block is
// one buffer: 40 ms from the synthetic microphone, 10-50 ms from real ones):
// its peak and its RMS per channel, once, on the streaming thread. The UI
// thread reads them as plain values (ReadSince), the highest of the blocks it
// has not seen yet, so a reader that looks seldom still sees every peak.
//
// It also keeps how long the sound has stayed below kQuietFloorDb, counted
// in samples (the sound's own time, not the clock's), for the watch of a
// silent microphone. A block is quiet when its peak on every channel is below
// the floor: digital silence (a muted input) is, and so is the hiss of an
// input with nothing plugged in (-80 to -90 dBFS at 16 bits), while a working
// microphone in a quiet room stays above it (its noise floor sits at -60 to
// -75 dBFS RMS, with peaks some 10 dB higher). Taking the peak rather than the
// RMS keeps a quiet room's microphone from ever counting as silent.
//
// Sound the writer fills in while the device sends nothing (KeepAlive.h)
// comes after this point: it is neither measured nor counted as quiet; the
// device's silence is said by the writer's keep-alive.
//
// Threads: the probe runs on the converted stream's streaming thread; every
// member function may be called from any thread. The probe holds a reference
// to the meter, so either may go first.

#include <gst/gst.h>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

class SoundLevelMeter {
public:
    static constexpr int kMaxChannels = 2;
    // The floor below which a block counts as quiet, in dBFS.
    static constexpr double kQuietFloorDb = -70.0;

    // Levels as fractions of full scale (1.0 is 0 dBFS).
    struct Levels {
        int channels = 0;                        // of the stream (0: no caps yet)
        std::array<float, kMaxChannels> peak{};  // the highest sample magnitude of the blocks read
        std::array<float, kMaxChannels> rms{};   // the highest block RMS of the blocks read
        std::uint64_t blocks = 0;                // blocks read (0: none new)
    };
    struct Quiet {
        double seconds = 0;            // how long the sound has been quiet now, in its own time
        std::uint64_t loudBlocks = 0;  // blocks above the floor since the run began
        double measured = 0;           // seconds of sound measured since the run began
    };

    // Measures the sound leaving `pad` (32-bit float samples, interleaved).
    static std::shared_ptr<SoundLevelMeter> Install(GstPad* pad);

    // Forgets everything measured (a new run).
    void Reset();
    // The levels of the blocks measured since `cursor`, which it moves on.
    // A reader starts with cursor 0; blocks older than the last kKeptBlocks
    // are gone.
    Levels ReadSince(std::uint64_t& cursor) const;
    Quiet QuietNow() const;

    // One block's levels: `frames` frames of `channels` interleaved samples.
    static Levels Measure(const float* samples, int channels, std::size_t frames);

    // Blocks kept for readers: more than 2 s of 10 ms blocks.
    static constexpr int kKeptBlocks = 256;

private:
    static GstPadProbeReturn OnData(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    void Add(const Levels& block, std::size_t frames);

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    int channels_ = 0;
    int rate_ = 0;
    std::uint64_t sequence_ = 0;  // blocks measured since the run began
    std::array<Levels, kKeptBlocks> kept_{};  // block n at n % kKeptBlocks
    std::uint64_t quietFrames_ = 0;
    std::uint64_t loudBlocks_ = 0;
    std::uint64_t measuredFrames_ = 0;
};
