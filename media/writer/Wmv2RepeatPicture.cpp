// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/writer/Wmv2RepeatPicture.h"

namespace {

// Any quantiser will do: nothing is quantised.
constexpr unsigned kQuantiser = 31;
// Bits of the picture besides one per macroblock row and column: type (1),
// quantiser (5), skip mode (2), the last row's flag (1), and the tables (8).
constexpr unsigned kFixedBits = 17;

}  // namespace

std::vector<uint8_t> Wmv2RepeatPicture(const uint8_t* header, int headerSize, int macroblockColumns,
                                       int macroblockRows)
{
    if (!header || headerSize < 4)
        return {};
    // Header bits after the frame rate (5) and bitrate (11): the encoder's
    // MC-sharpening, loop filter, adaptive block transform, J-frame, top-left
    // motion vector and per-macroblock run-level flags, then the slice
    // count (3 bits). libavcodec writes 1 0 1 1 0 1 and one slice; the
    // picture below is laid out for exactly that.
    const unsigned flags = (unsigned(header[2]) << 8 | header[3]) >> 7 & 0x1ff;
    constexpr unsigned kLibavcodecFlags = 0b101101'001;
    if (flags != kLibavcodecFlags)
        return {};

    std::vector<uint8_t> out;
    unsigned bits = 0, used = 0;
    const auto put = [&](unsigned value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            bits = bits << 1 | (value >> i & 1);
            if (++used == 8) {
                out.push_back(uint8_t(bits));
                bits = used = 0;
            }
        }
    };
    put(1, 1);                   // P picture
    put(kQuantiser, 5);          // quantiser (nothing is quantised)
    put(2, 2);                   // skipped macroblocks marked per row
    for (int row = 0; row + 1 < macroblockRows; ++row)
        put(1, 1);               // the whole row is skipped
    put(0, 1);                   // the last row macroblock by macroblock:
    for (int column = 0; column < macroblockColumns; ++column)
        put(1, 1);               // skipped
    put(0, 1);                   // coded block pattern table 0
    put(0, 1);                   // no MC sharpening
    put(1, 1);                   // block transform for the picture, not per macroblock...
    put(0, 1);                   // ...the 8x8 one
    put(0, 1);                   // run-level table for the picture...
    put(0, 1);                   // ...table 0
    put(1, 1);                   // DC table 1
    put(1, 1);                   // motion vector table 1
    if (used > 0)
        put(0, 8 - used);
    return out;
}

std::size_t Wmv2RepeatPictureBytes(int macroblockColumns, int macroblockRows)
{
    return (kFixedBits + unsigned(macroblockRows - 1) + unsigned(macroblockColumns) + 7) / 8;
}
