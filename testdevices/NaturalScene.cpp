// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/NaturalScene.h"

#include "testdevices/FrameStamp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFramesPerSecond = 30.0;
constexpr std::uint8_t kNeutralChroma = 128;
// The room is this much larger than the view in each direction: room for
// the pan (about 6 % either way) and the zoom (out to 1 : 1).
constexpr double kRoomMargin = 1.2;
// The view's path: pan over kPanPeriod seconds, zoom between 1 and kZoomMax
// over kZoomPeriod seconds; the ball crosses back and forth in kBallPeriod.
constexpr double kPanPeriod = 23.0;
constexpr double kZoomPeriod = 17.0;
constexpr double kZoomMax = 1.12;
constexpr double kBallPeriod = 11.0;
// Chroma noise sigma; the grain table's size and sigma; the spread of a sum
// of four random bytes, which stands for a normal distribution.
constexpr double kChromaSigma = 3.0;
constexpr std::size_t kGrainSamples = std::size_t(1) << 22;
constexpr double kGrainSigma = 24.0;
constexpr double kFourBytesSigma = 147.8;

std::uint64_t Mix(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A uniform number in [0, 1) from a seeded counter.
double Uniform(std::uint64_t seed, std::uint64_t n)
{
    return double(Mix(seed ^ Mix(n)) >> 11) / 9007199254740992.0;
}

std::uint8_t Clamp8(double v)
{
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5);
}

int Clamp8(int v)
{
    return std::clamp(v, 0, 255);
}

// A plane of floats, the room while it is being made.
struct Plane {
    int width = 0, height = 0;
    std::vector<float> v;
    Plane(int w, int h, float fill) : width(w), height(h), v(std::size_t(w) * std::size_t(h), fill) {}
    float& at(int x, int y) { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Adds value noise of the given wavelength (pixels) and amplitude: random
// values on a lattice, smoothly interpolated.
void AddOctave(Plane& p, double wavelength, double amplitude, std::uint64_t seed)
{
    const int cols = int(p.width / wavelength) + 3;
    const int rows = int(p.height / wavelength) + 3;
    std::vector<float> lattice(std::size_t(cols) * std::size_t(rows));
    for (std::size_t i = 0; i < lattice.size(); ++i)
        lattice[i] = float(2.0 * Uniform(seed, i) - 1.0);
    std::vector<int> x0(std::size_t(p.width));
    std::vector<float> sx(std::size_t(p.width));
    for (int x = 0; x < p.width; ++x) {
        const double fx = x / wavelength;
        x0[std::size_t(x)] = int(fx);
        const double t = fx - int(fx);
        sx[std::size_t(x)] = float(t * t * (3 - 2 * t));
    }
    for (int y = 0; y < p.height; ++y) {
        const double fy = y / wavelength;
        const int y0 = int(fy);
        const double t = fy - y0;
        const float sy = float(t * t * (3 - 2 * t));
        const float* top = &lattice[std::size_t(y0) * std::size_t(cols)];
        const float* bottom = top + cols;
        float* out = &p.at(0, y);
        for (int x = 0; x < p.width; ++x) {
            const int i = x0[std::size_t(x)];
            const float a = top[i] + (top[i + 1] - top[i]) * sx[std::size_t(x)];
            const float b = bottom[i] + (bottom[i + 1] - bottom[i]) * sx[std::size_t(x)];
            out[x] += float(amplitude) * (a + (b - a) * sy);
        }
    }
}

// Multi-octave noise from wavelength `longest` down to about 2.5 pixels,
// each octave `falloff` times the one before.
Plane Fractal(int w, int h, double longest, double amplitude, double falloff, std::uint64_t seed, double shortest = 2.5)
{
    Plane p(w, h, 0.0f);
    for (int octave = 0; longest >= shortest; ++octave, longest /= 2, amplitude *= falloff)
        AddOctave(p, longest, amplitude, Mix(seed + std::uint64_t(octave)));
    return p;
}

// The room while it is being made: three planes and the textures that the
// things in it share.
struct Room {
    Plane y, u, v;
    Plane grain;  // fine texture, mean 0, about +-1
    explicit Room(int w, int h, std::uint64_t seed)
        : y(w, h, 0.0f), u(w, h, 0.0f), v(w, h, 0.0f), grain(Fractal(w, h, h / 40.0, 0.6, 0.7, Mix(seed ^ 7)))
    {
    }

    // Covers [x0, x1) x [y0, y1) (room pixels, fractional edges blended by
    // how much of each pixel they cover) with a surface of the given colour,
    // brightened by `slope` luma per unit of height downwards and textured
    // with the grain at `texture` luma, `stripes` adds vertical (wood) grain.
    void Rect(double x0, double y0, double x1, double y1, double luma, double cu, double cv, double texture,
              double slope = 0, double stripes = 0)
    {
        const int ix0 = std::max(0, int(std::floor(x0))), ix1 = std::min(y.width, int(std::ceil(x1)));
        const int iy0 = std::max(0, int(std::floor(y0))), iy1 = std::min(y.height, int(std::ceil(y1)));
        for (int py = iy0; py < iy1; ++py) {
            const double cy = std::clamp(std::min(py + 1.0, y1) - std::max(double(py), y0), 0.0, 1.0);
            const double shade = slope * (py - y0) / std::max(1.0, y1 - y0);
            for (int px = ix0; px < ix1; ++px) {
                const double cx = std::clamp(std::min(px + 1.0, x1) - std::max(double(px), x0), 0.0, 1.0);
                const float a = float(cx * cy);
                double l = luma + shade + texture * grain.at(px, py);
                if (stripes != 0)
                    l += stripes * std::sin((px - x0) * 0.9 + 6.0 * grain.at(px, py));
                y.at(px, py) += a * (float(l) - y.at(px, py));
                u.at(px, py) += a * (float(cu) - u.at(px, py));
                v.at(px, py) += a * (float(cv) - v.at(px, py));
            }
        }
    }

    // An ellipse centred on (cx, cy) with radii rx, ry, lit from the upper left.
    void Ellipse(double cx, double cy, double rx, double ry, double luma, double cu, double cv, double texture)
    {
        const int ix0 = std::max(0, int(cx - rx - 1)), ix1 = std::min(y.width, int(cx + rx + 2));
        const int iy0 = std::max(0, int(cy - ry - 1)), iy1 = std::min(y.height, int(cy + ry + 2));
        const double edge = std::min(rx, ry);
        for (int py = iy0; py < iy1; ++py)
            for (int px = ix0; px < ix1; ++px) {
                const double dx = (px + 0.5 - cx) / rx, dy = (py + 0.5 - cy) / ry;
                const double r = std::sqrt(dx * dx + dy * dy);
                const float a = float(std::clamp((1.0 - r) * edge + 0.5, 0.0, 1.0));
                if (a <= 0)
                    continue;
                const double l = luma * (1.0 - 0.25 * (dx + dy)) + texture * grain.at(px, py);
                y.at(px, py) += a * (float(l) - y.at(px, py));
                u.at(px, py) += a * (float(cu) - u.at(px, py));
                v.at(px, py) += a * (float(cv) - v.at(px, py));
            }
    }
};

}  // namespace

// Where the camera looks in frame n: the room position of the view's centre,
// room pixels per view pixel, and the ball's centre and radii in the view.
struct NaturalScene::View {
    double cx, cy, scale;
    double ballX, ballY, ballRx, ballRy;
};

NaturalScene::NaturalScene(int width, int height, Kind kind, std::uint64_t seed)
    : width_(width),
      height_(height),
      kind_(kind),
      seed_(seed),
      roomWidth_(int(std::ceil(width * kRoomMargin)) + 4),
      roomHeight_(int(std::ceil(height * kRoomMargin)) + 4),
      ballTexture_(128)
{
    BuildRoom();
    bandRow_.resize(std::size_t(2 * width_));
    for (int x = 0; x < width_; ++x) {
        bandRow_[std::size_t(2 * x)] = framestamp::kBlack;
        bandRow_[std::size_t(2 * x + 1)] = kNeutralChroma;
    }
    if (kind_ != Kind::Noisy)
        return;
    // The grain table: normal samples (the sum of four random bytes) of
    // sigma kGrainSigma, and the scale (16.16) that gives each luma its
    // noise.
    grain_.resize(kGrainSamples);
    std::uint64_t state = Mix(seed_ ^ 0x6E01536Eull);
    for (std::int8_t& sample : grain_) {
        const std::uint64_t bits = state = Mix(state);
        const int sum = int(bits & 0xFF) + int((bits >> 8) & 0xFF) + int((bits >> 16) & 0xFF) + int((bits >> 24) & 0xFF);
        sample = std::int8_t(std::clamp(int(std::lround((sum - 510) * kGrainSigma / kFourBytesSigma)), -127, 127));
    }
    lumaNoise_.resize(256);
    for (int l = 0; l < 256; ++l)
        lumaNoise_[std::size_t(l)] = std::int32_t(std::sqrt(8.0 + 0.12 * l) / kGrainSigma * 65536.0);
    chromaNoise_ = std::int32_t(kChromaSigma / kGrainSigma * 65536.0);
}

std::size_t NaturalScene::Yuy2Size() const
{
    return std::size_t(2 * width_) * std::size_t(height_);
}

void NaturalScene::BuildRoom()
{
    const int w = roomWidth_, h = roomHeight_;
    const std::uint64_t seed = Mix(seed_);
    Room room(w, h, seed);

    // The wall: light from the upper left, a plaster texture, a warm tint
    // that wanders a little.
    {
        const Plane texture = Fractal(w, h, h / 5.0, 12.0, 0.86, Mix(seed ^ 1));
        const Plane tintU = Fractal(w, h, h / 3.0, 5.0, 0.5, Mix(seed ^ 2), h / 12.0);
        const Plane tintV = Fractal(w, h, h / 3.0, 5.0, 0.5, Mix(seed ^ 3), h / 12.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = double(x) / h - 0.35, dy = double(y) / h - 0.15;
                const double light = 85.0 + 75.0 * std::exp(-(dx * dx + dy * dy) / 0.45);
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                room.y.v[i] = float(light) + texture.v[i];
                room.u.v[i] = 120.0f + tintU.v[i];
                room.v.v[i] = 136.0f + tintV.v[i];
            }
    }
    std::uint64_t draw = 0;
    auto random = [&](double lo, double hi) { return lo + (hi - lo) * Uniform(seed ^ 0xD1CEull, draw++); };
    const double H = h;

    // A window at the upper left: bright sky, a dark frame with a cross.
    const double wx = random(0.05, 0.15) * H, wy = random(0.06, 0.12) * H;
    const double ww = random(0.35, 0.45) * H, wh = random(0.35, 0.42) * H;
    room.Rect(wx - 0.02 * H, wy - 0.02 * H, wx + ww + 0.02 * H, wy + wh + 0.02 * H, 60, 118, 140, 6);
    room.Rect(wx, wy, wx + ww, wy + wh, 212, 136, 120, 5, 25);
    room.Rect(wx + ww / 2 - 0.008 * H, wy, wx + ww / 2 + 0.008 * H, wy + wh, 70, 118, 140, 4);
    room.Rect(wx, wy + wh / 2 - 0.008 * H, wx + ww, wy + wh / 2 + 0.008 * H, 70, 118, 140, 4);

    // A picture on the wall: a frame round a colourful painting.
    {
        const double px = wx + ww + random(0.12, 0.2) * H, py = random(0.1, 0.18) * H;
        const double pw = random(0.28, 0.36) * H, ph = random(0.2, 0.26) * H;
        room.Rect(px - 0.015 * H, py - 0.015 * H, px + pw + 0.015 * H, py + ph + 0.015 * H, 45, 120, 142, 8);
        const Plane paintY = Fractal(w, h, H / 10.0, 45.0, 0.55, Mix(seed ^ 4));
        const Plane paintU = Fractal(w, h, H / 8.0, 30.0, 0.5, Mix(seed ^ 5), 4.0);
        const Plane paintV = Fractal(w, h, H / 8.0, 30.0, 0.5, Mix(seed ^ 6), 4.0);
        for (int y = int(py); y < std::min(h, int(py + ph)); ++y)
            for (int x = int(px); x < std::min(w, int(px + pw)); ++x) {
                room.y.at(x, y) = 120.0f + paintY.v[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                room.u.at(x, y) = 128.0f + paintU.v[std::size_t(y) * std::size_t(w) + std::size_t(x)];
                room.v.at(x, y) = 128.0f + paintV.v[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            }
    }

    // A bookshelf on the right: boards, and books of every colour on them.
    {
        const double sx = w - random(0.45, 0.55) * H, sw = random(0.38, 0.44) * H;
        const double sy = random(0.3, 0.36) * H;
        room.Rect(sx - 0.02 * H, sy - 0.02 * H, sx + sw + 0.02 * H, h, 70, 116, 142, 10, 0, 6);
        const double boardGap = random(0.2, 0.24) * H;
        for (double board = sy; board + 0.05 * H < h; board += boardGap) {
            room.Rect(sx, board, sx + sw, board + boardGap - 0.025 * H, 35, 122, 134, 4);  // the back
            double bx = sx + 0.005 * H;
            while (bx < sx + sw - 0.02 * H) {
                const double bw = std::min(random(0.012, 0.035) * H, sx + sw - bx);
                const double top = board + random(0.02, 0.07) * H;
                const double luma = random(40, 190);
                room.Rect(bx, top, bx + bw, board + boardGap - 0.025 * H, luma, random(95, 160), random(95, 170),
                          6, -20);
                bx += bw + random(0, 0.004) * H;
            }
            room.Rect(sx - 0.02 * H, board + boardGap - 0.025 * H, sx + sw + 0.02 * H, board + boardGap, 95, 114,
                      146, 6, 0, 5);
        }
    }

    // A curtain beside the window: folds, and a woven texture.
    {
        const double cx = wx + ww + 0.03 * H, cw = random(0.1, 0.14) * H;
        for (int y = 0; y < int(0.75 * H) && y < h; ++y)
            for (int x = std::max(0, int(cx)); x < std::min(w, int(cx + cw)); ++x) {
                const double fold = std::sin((x - cx) / (0.012 * H) * kPi);
                const double weave = ((x + y) % 4 < 2 ? 5.0 : -5.0) + 8.0 * room.grain.at(x, y);
                room.y.at(x, y) = float(120.0 + 45.0 * fold + weave);
                room.u.at(x, y) = 140.0f;
                room.v.at(x, y) = 112.0f;
            }
    }

    // A notice board below the picture: sheets of paper with lines of print.
    {
        const double nx = wx + ww + random(0.2, 0.26) * H, ny = random(0.42, 0.46) * H;
        const double nw = random(0.3, 0.36) * H, nh = random(0.24, 0.28) * H;
        room.Rect(nx, ny, nx + nw, ny + nh, 120, 112, 150, 12);
        for (int sheet = 0; sheet < 3; ++sheet) {
            const double px = nx + random(0.01, 0.6) * nw, py = ny + random(0.02, 0.4) * nh;
            const double pw = random(0.3, 0.4) * nw, ph = random(0.45, 0.55) * nh;
            room.Rect(px, py, px + pw, py + ph, 225, 128, 128, 3);
            for (double line = py + 0.06 * ph; line + 0.05 * ph < py + ph; line += 0.009 * H) {
                double word = px + 0.06 * pw;
                while (word < px + 0.9 * pw) {
                    const double length = std::min(random(0.01, 0.035) * H, px + 0.94 * pw - word);
                    room.Rect(word, line, word + length, line + 0.005 * H, 40, 128, 128, 2);
                    word += length + 0.005 * H;
                }
            }
        }
    }

    // A desk along the bottom, with wood grain, and things on it.
    {
        const double top = random(0.78, 0.84) * H;
        room.Rect(0, top, w, h, 105, 112, 150, 8, -30, 9);
        room.Rect(0, top - 0.012 * H, w, top, 140, 114, 146, 4);
        const double mugX = random(0.55, 0.7) * H;
        room.Rect(mugX, top - 0.12 * H, mugX + 0.08 * H, top - 0.005 * H, 200, 150, 110, 3, -40);
        room.Ellipse(mugX + 0.04 * H, top - 0.12 * H, 0.04 * H, 0.012 * H, 60, 128, 128, 2);
        // A plant in a pot.
        const double potX = random(0.2, 0.3) * H;
        room.Rect(potX, top - 0.1 * H, potX + 0.1 * H, top, 95, 108, 160, 6, -20);
        for (int leaf = 0; leaf < 14; ++leaf)
            room.Ellipse(potX + 0.05 * H + random(-0.09, 0.09) * H, top - 0.1 * H - random(0.02, 0.2) * H,
                         random(0.02, 0.045) * H, random(0.01, 0.025) * H, random(60, 120), random(95, 110),
                         random(100, 118), 14);
    }

    auto quantise = [](const Plane& p, std::vector<std::uint8_t>& out) {
        out.resize(p.v.size());
        for (std::size_t i = 0; i < p.v.size(); ++i)
            out[i] = Clamp8(double(p.v[i]));
    };
    quantise(room.y, roomY_);
    quantise(room.u, roomU_);
    quantise(room.v, roomV_);

    // The ball's surface: a mottled pattern that moves with it.
    const Plane ball = Fractal(ballTexture_, ballTexture_, ballTexture_ / 4.0, 22.0, 0.6, Mix(seed ^ 8), 2.0);
    ballY_.resize(ball.v.size());
    for (std::size_t i = 0; i < ball.v.size(); ++i)
        ballY_[i] = std::int8_t(std::clamp(int(std::lround(ball.v[i])), -100, 100));
}

NaturalScene::View NaturalScene::ViewAt(std::uint32_t frameNumber) const
{
    const double t = frameNumber / kFramesPerSecond;
    View v{};
    v.scale = 1.0 / (1.0 + (kZoomMax - 1.0) * 0.5 * (1.0 - std::cos(2 * kPi * t / kZoomPeriod)));
    v.cx = roomWidth_ / 2.0 + 0.06 * width_ * std::sin(2 * kPi * t / kPanPeriod);
    v.cy = roomHeight_ / 2.0 + 0.03 * height_ * std::sin(2 * kPi * t / (kPanPeriod * 0.7) + 1.0);
    v.ballRx = 0.09 * height_;
    v.ballRy = 0.09 * height_;
    v.ballX = width_ * (0.5 + 0.25 * std::sin(2 * kPi * t / kBallPeriod));
    v.ballY = height_ * (0.58 + 0.12 * std::sin(2 * kPi * t / (kBallPeriod * 0.61) + 0.5));
    return v;
}

void NaturalScene::PaintYuy2(std::uint8_t* dst, int stride, std::uint32_t frameNumber) const
{
    const framestamp::Rect band = framestamp::BandRect(width_, height_);
    for (int y = 0; y < band.height; ++y)
        std::memcpy(dst + std::ptrdiff_t(y) * stride, bandRow_.data(), bandRow_.size());
    framestamp::DrawStamp(dst, stride, width_, height_, frameNumber, 2);
    const View view = ViewAt(frameNumber);
    // Where each pixel, and each pair's middle, falls in the room: the left
    // neighbour's column times 256 plus the right one's weight (of 256).
    std::vector<int> columns(std::size_t(3 * (width_ / 2)));
    const double x0 = view.cx - width_ / 2.0 * view.scale - 0.5;
    auto column = [&](double rx) {
        const int c0 = std::clamp(int(std::floor(rx)), 0, roomWidth_ - 2);
        return c0 * 256 + std::clamp(int((rx - c0) * 256.0), 0, 255);
    };
    for (int p = 0; p < width_ / 2; ++p) {
        const double rx = x0 + (2 * p + 0.5) * view.scale;
        columns[std::size_t(3 * p)] = column(rx);
        columns[std::size_t(3 * p + 1)] = column(rx + view.scale);
        columns[std::size_t(3 * p + 2)] = column(rx + 0.5 * view.scale);
    }
    for (int y = band.height; y < height_; ++y)
        PaintRow(dst + std::ptrdiff_t(y) * stride, y, view, columns.data(), frameNumber);
}

void NaturalScene::PaintRow(std::uint8_t* row, int y, const View& view, const int* columns,
                            std::uint32_t frameNumber) const
{
    // The room's two rows either side of this one, and the lower one's
    // weight (of 256).
    const double ry = view.cy + (y + 0.5 - height_ / 2.0) * view.scale - 0.5;
    const int r0 = std::clamp(int(std::floor(ry)), 0, roomHeight_ - 2);
    const int fy = std::clamp(int((ry - r0) * 256.0), 0, 256);
    const int wy = 256 - fy;
    const std::size_t top = std::size_t(r0) * std::size_t(roomWidth_);
    const std::size_t below = std::size_t(roomWidth_);
    auto sample = [&](const std::uint8_t* plane, int at) {
        const std::uint8_t* t = plane + top + std::size_t(at >> 8);
        const int fx = at & 0xFF;
        const int upper = t[0] * (256 - fx) + t[1] * fx;
        const int lower = t[below] * (256 - fx) + t[below + 1] * fx;
        return std::uint8_t((upper * wy + lower * fy + 32768) >> 16);
    };
    const std::uint8_t* roomY = roomY_.data();
    const std::uint8_t* roomU = roomU_.data();
    const std::uint8_t* roomV = roomV_.data();
    for (int p = 0; p < width_ / 2; ++p) {
        const int* c = columns + 3 * p;
        row[4 * p] = sample(roomY, c[0]);
        row[4 * p + 2] = sample(roomY, c[1]);
        row[4 * p + 1] = sample(roomU, c[2]);
        row[4 * p + 3] = sample(roomV, c[2]);
    }

    // The ball, over the room.
    const double dy = (y + 0.5 - view.ballY) / view.ballRy;
    if (std::fabs(dy) < 1.0 + 1.0 / view.ballRy) {
        const int xa = std::max(0, int(view.ballX - view.ballRx - 2)) & ~1;
        const int xb = std::min(width_, int(view.ballX + view.ballRx + 3));
        const int ty = std::clamp(int((dy + 1.0) * 0.5 * ballTexture_), 0, ballTexture_ - 1);
        int coverage[2] = {0, 0};
        for (int x = xa; x < xb; ++x) {
            const double dx = (x + 0.5 - view.ballX) / view.ballRx;
            const double r = std::sqrt(dx * dx + dy * dy);
            const int a = int(std::clamp((1.0 - r) * view.ballRx + 0.5, 0.0, 1.0) * 256.0);
            coverage[x & 1] = a;
            if (a > 0) {
                const int tx = std::clamp(int((dx + 1.0) * 0.5 * ballTexture_), 0, ballTexture_ - 1);
                const double lit = 1.0 - 0.3 * (dx * 0.6 + dy * 0.8) - 0.25 * r * r;
                const int l = Clamp8(int(170.0 * lit) + ballY_[std::size_t(ty) * std::size_t(ballTexture_) + std::size_t(tx)]);
                std::uint8_t& out = row[2 * x];
                out = std::uint8_t((out * (256 - a) + l * a + 128) >> 8);
            }
            if (x & 1) {
                const int c = (coverage[0] + coverage[1]) / 2;
                std::uint8_t* pair = row + 2 * (x - 1);
                pair[1] = std::uint8_t((pair[1] * (256 - c) + 96 * c + 128) >> 8);
                pair[3] = std::uint8_t((pair[3] * (256 - c) + 172 * c + 128) >> 8);
            }
        }
    }

    if (kind_ != Kind::Noisy)
        return;
    // Sensor noise: a stretch of the grain table, chosen afresh for every
    // row of every frame, scaled by each pixel's brightness.
    const std::uint64_t pick = Mix(seed_ ^ (std::uint64_t(frameNumber) << 24) ^ std::uint64_t(y));
    const std::size_t span = grain_.size() - std::size_t(2 * width_);
    const std::int8_t* g = grain_.data() + std::size_t(pick % span);
    for (int i = 0; i < 2 * width_; i += 2) {
        const int l = row[i];
        row[i] = std::uint8_t(Clamp8(l + ((g[i] * lumaNoise_[std::size_t(l)] + 32768) >> 16)));
        row[i + 1] = std::uint8_t(Clamp8(row[i + 1] + ((g[i + 1] * chromaNoise_ + 32768) >> 16)));
    }
}
