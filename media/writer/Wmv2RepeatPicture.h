// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A WMV2 picture that shows the previous one again, for the stream header
// libavcodec wrote (its 4 bytes of extradata), or empty if the header is
// not the one libavcodec's WMV2 encoder writes.
//
// A WMV2 P picture may mark macroblocks as skipped (the decoder copies them
// from the previous picture), per macroblock, per row or per column; the
// libavcodec encoder never does, and codes every macroblock, about 3 bits
// each even where nothing changed. Marking rows skipped costs 1 bit a row:
// a repeated 1920x1080 picture takes 24 bytes instead of 3 kB. The last row
// is marked macroblock by macroblock instead: decoders take a picture whose
// every row is skipped for a dropped frame and show nothing new for it
// (FFmpeg's reports it as no frame), where this one must count as a frame.

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> Wmv2RepeatPicture(const uint8_t* header, int headerSize, int macroblockColumns,
                                       int macroblockRows);

// The size in bytes of that picture for a frame of the given macroblocks.
std::size_t Wmv2RepeatPictureBytes(int macroblockColumns, int macroblockRows);
