// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the preview shows over the picture while it records, so that the user
// sees the recording is sound before it is too late:
//
//   top left      ● 録画中 0:01:23          top right   ディスク残り 1時間23分
//                 ファイル 12.3 MB                       (red under 5 minutes)
//
//   bottom left   the sound level meter:    bottom right  a camera slower than
//                 one bar per channel of                  its format by more
//                 the file, RMS and peak                  than 10%:
//                 in dBFS on a log scale,                 フレームレート低下
//                 a peak hold, red near                   15.0 fps (形式 30 fps)
//                 clipping
//
// Each part keeps to a corner: none reaches into the middle half of the
// picture's width and height, where the subject is; a part that would (a
// picture too small for it) is left out.
//
// The window's paint draws it (Paint), after the frame, and that is when the
// meter takes in the sound measured since the last paint; the texts are
// drawn once into a small picture of their own whenever they change, so a
// paint costs a few rectangles and three copies. UI thread.

#include "media/render/LevelMeterModel.h"
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class QPainter;
class SoundLevelMeter;

// The figures of the running recording, set about four times a second.
struct OverlayFigures {
    double elapsedSeconds = 0;
    std::uint64_t fileBytes = 0;
    std::optional<double> secondsLeft;      // room left on the disk at the current rate
    std::optional<double> framesPerSecond;  // the camera's measured rate
    double formatFramesPerSecond = 0;       // the chosen format's (0: unknown)
};

// The texts, as shown (empty: not shown; a line break starts a new line).
struct OverlayTexts {
    QString elapsed;
    QString size;
    QString roomLeft;
    bool roomLeftShort = false;  // under kShortRoomSeconds: red
    QString frameRate;
};

// Where the parts go over a picture.
struct OverlayLayout {
    QRect topLeft, topRight, meter, bottomRight;  // empty: left out
    int fontPixels = 0;
};

class RecordingOverlay {
public:
    static constexpr double kShortRoomSeconds = 5 * 60;
    // A camera this much slower than its format is said.
    static constexpr double kSlowRateFraction = 0.9;

    // `levels`: the meter of the sound that goes into the file (may be null:
    // no meter).
    explicit RecordingOverlay(std::shared_ptr<SoundLevelMeter> levels);
    ~RecordingOverlay();

    void SetFigures(const OverlayFigures& figures);
    const OverlayFigures& Figures() const { return figures_; }
    OverlayTexts Texts() const { return texts_; }
    const LevelMeterModel& Meter() const { return meter_; }

    // Draws the overlay over the picture shown in `picture` (widget pixels).
    void Paint(QPainter& painter, const QRect& picture);

    // The parts' places over `picture`, for texts of these sizes (in pixels
    // at the font size the picture gets) and `channels` meter bars.
    static OverlayLayout Layout(const QRect& picture, QSize topLeftText, QSize topRightText,
                                QSize bottomRightText, int channels);
    // The font size for a picture of this height.
    static int FontPixels(int pictureHeight);

private:
    void RenderTexts(int fontPixels, qreal ratio);
    void PaintMeter(QPainter& painter, const QRect& area, int fontPixels) const;

    std::shared_ptr<SoundLevelMeter> levels_;
    std::uint64_t cursor_ = 0;
    LevelMeterModel meter_;
    QElapsedTimer clock_;
    OverlayFigures figures_;
    OverlayTexts texts_;
    // The texts drawn once, at renderedFont_ pixels; redrawn when they change.
    QImage topLeft_, topRight_, bottomRight_;
    int renderedFont_ = 0;
    bool textsChanged_ = true;
};

// The overlay's font at `pixels` pixels: the family Qt takes for Japanese
// text, for the digits as well as the Japanese, so that the texts are of one
// font. Its digits are drawn in cells of one width (the widest digit's), so
// that the running time and the size keep their width as they count.
QFont OverlayFont(int pixels);

// The texts, Japanese.
QString ElapsedText(double seconds);               // "● 録画中 0:01:23"
QString FileSizeText(std::uint64_t bytes);         // "ファイル 12.3 MB"
QString RoomLeftText(double seconds);              // "ディスク残り 1時間23分"
QString FrameRateText(double measured, double format);  // "フレームレート低下\n15.0 fps (形式 30 fps)"
// Whether the measured rate is worth saying.
bool FrameRateIsLow(std::optional<double> measured, double format);
