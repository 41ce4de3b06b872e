// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Encoding settings of a Windows Media file: one WMV2 video stream and one
// WMA2 audio stream in an ASF container. A plain value; the profile layer
// makes it (RecordingEncoding), the writer is given it (TASFWriter::SetEncoding)
// and its branch applies it (AsfWriterBranch::Configure).

#include <cstdint>

struct AsfEncoding {
    // --- video (WMV2) ---
    // Output frame size in pixels. The input is scaled to exactly this size;
    // its aspect ratio is not kept (square pixels in the output). The encoder
    // refuses odd widths, so an odd width is rounded down to the next even one.
    int width = 320;
    int height = 240;
    // Highest frame rate of the file, as a fraction. Frames above it are
    // dropped; frames are never duplicated, so a slower camera gives a slower
    // file. A numerator or denominator of 0 means "no limit".
    int frameRateNum = 30;
    int frameRateDen = 1;
    // Target video bitrate in bit/s.
    int videoBitrate = 500000;
    // Longest time between key frames, in milliseconds; 0 lets the encoder
    // put one every 12 frames.
    int keyFrameSpacingMs = 8000;
    // The buffer window a player needs for the stream, in milliseconds; the
    // file declares it.
    int videoBufferWindowMs = 5000;

    // --- audio (WMA2) ---
    // Sample rate in Hz (the encoder takes 8000..48000; clamped to it) and
    // channel count (1 or 2; clamped to it). The input is resampled and mixed.
    int sampleRate = 44100;
    int channels = 2;
    // Target audio bitrate in bit/s, clamped to 24000..256000.
    int audioBitrate = 64000;
    int audioBufferWindowMs = 5000;
};
