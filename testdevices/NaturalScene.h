// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture like a webcam's in an ordinary room, for measuring what an
// encoder makes of a real camera's picture: the test pattern (TestPicture)
// is far easier to code than that.
//
// The room is made once, when the painter is made: a lit wall with a
// multi-octave texture, a window, a curtain, a picture, a notice board with
// lines of print, a bookshelf and a desk, each with a texture and soft
// edges of its own. Each frame looks at it
// through a camera that pans and zooms slowly (a few tenths of a pixel a
// frame), and a textured ball drifts across the view, a few pixels a frame
// at 1920x1080. The noisy scene adds sensor noise as a webcam gives indoors:
// grain in every pixel and every frame, stronger in the light (luma sigma
// about 3.5 in the dark, 5 at mid grey, 6 in the light; chroma sigma 3).
//
// The frame stamp band (FrameStamp.h) is drawn as on the test pattern; there
// is no sync mark. Everything depends only on the size, the scene, the seed
// and the frame number: frame n comes out the same byte for byte whenever
// and however often it is painted, so a reader of a recording can paint the
// camera's own frame again for any stamp it reads.
//
// Painting a 1920x1080 frame takes 10-15 ms on one core; making the room up
// to half a second. Const after construction: paint from any
// number of threads. Uses nothing but the C++ standard library.

#include <cstddef>
#include <cstdint>
#include <vector>

class NaturalScene {
public:
    enum class Kind { Calm, Noisy };
    static constexpr std::uint64_t kDefaultSeed = 0x6B657374726F7661ull;

    // width even and at least 16, height at least 8.
    NaturalScene(int width, int height, Kind kind, std::uint64_t seed = kDefaultSeed);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Kind SceneKind() const { return kind_; }
    // Bytes of one YUY2 frame with the tightest stride (2 * width).
    std::size_t Yuy2Size() const;

    // Paints frame frameNumber as packed YUY2 (Y0 U Y1 V), rows of stride
    // bytes (stride >= 2 * width), the camera running at 30 frames a second.
    void PaintYuy2(std::uint8_t* dst, int stride, std::uint32_t frameNumber) const;

private:
    struct View;
    View ViewAt(std::uint32_t frameNumber) const;
    void BuildRoom();
    void PaintRow(std::uint8_t* row, int y, const View& view, const int* columns, std::uint32_t frameNumber) const;

    int width_;
    int height_;
    Kind kind_;
    std::uint64_t seed_;
    // The room, planar 4:4:4, a little larger than the view so that panning
    // and zooming never leave it.
    int roomWidth_;
    int roomHeight_;
    std::vector<std::uint8_t> roomY_, roomU_, roomV_;
    // The ball's own texture (luma offsets), a square of side ballTexture_.
    int ballTexture_;
    std::vector<std::int8_t> ballY_;
    std::vector<std::uint8_t> bandRow_;  // one YUY2 row of the stamp band
    // The sensor noise: normal samples, and their scale (16.16) by luma and
    // for chroma.
    std::vector<std::int8_t> grain_;
    std::vector<std::int32_t> lumaNoise_;
    std::int32_t chromaNoise_ = 0;
};
