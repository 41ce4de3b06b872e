// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/RecordingOverlay.h"
#include "media/writer/SoundLevelMeter.h"
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <algorithm>
#include <cmath>

namespace {
const QColor kPanel(0, 0, 0, 170);
const QColor kText(255, 255, 255);
const QColor kRed(255, 64, 64);
const QColor kAmber(255, 196, 0);
const QColor kTrack(70, 70, 70, 220);
const QColor kRms(40, 200, 70);
const QColor kPeak(150, 235, 160);
const QString kDot = QStringLiteral("● ");

// Space around the parts and inside their panels, for a font size.
int Margin(int fontPixels)
{
    return std::max(3, fontPixels / 2);
}
int Padding(int fontPixels)
{
    return std::max(2, fontPixels / 3);
}
int BarHeight(int fontPixels)
{
    return std::max(5, fontPixels * 2 / 3);
}
// The size of the meter's figure.
int LabelPixels(int fontPixels)
{
    return std::max(8, fontPixels * 5 / 6);
}

// Text with every digit in a cell as wide as the font's widest digit, so
// that a figure that changes keeps its width (in a font whose digits differ
// in width the running time and the size would jitter).
class FigureText {
public:
    explicit FigureText(const QFont& font) : metrics_(font)
    {
        for (char d = '0'; d <= '9'; ++d)
            cell_ = std::max(cell_, metrics_.horizontalAdvance(QLatin1Char(d)));
    }

    int Width(const QString& text) const
    {
        int width = 0;
        ForEachRun(text, [&](const QString& run, bool digit) { width += digit ? cell_ : metrics_.horizontalAdvance(run); });
        return width;
    }

    // The text cut at its end, with "…", to fit `width` pixels.
    QString Elided(QString text, int width) const
    {
        if (Width(text) <= width)
            return text;
        const QString ellipsis(QChar(0x2026));
        while (!text.isEmpty() && Width(text + ellipsis) > width)
            text.chop(1);
        return text + ellipsis;
    }

    // Draws the text with its baseline's start at x, y.
    void Draw(QPainter& painter, int x, int y, const QString& text) const
    {
        ForEachRun(text, [&](const QString& run, bool digit) {
            if (digit) {
                painter.drawText(x + (cell_ - metrics_.horizontalAdvance(run)) / 2, y, run);
                x += cell_;
            } else {
                painter.drawText(x, y, run);
                x += metrics_.horizontalAdvance(run);
            }
        });
    }

private:
    // Runs of the text: each digit on its own, and what stands between them.
    template <typename F>
    static void ForEachRun(const QString& text, F&& f)
    {
        int start = 0;
        for (int i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            if (!end && !text.at(i).isDigit())
                continue;
            if (i > start)
                f(text.mid(start, i - start), false);
            if (!end)
                f(text.mid(i, 1), true);
            start = i + 1;
        }
    }

    QFontMetrics metrics_;
    int cell_ = 0;
};

// One line of a text panel: its text and its colour; `dot` puts a red dot
// before it.
struct Line {
    QString text;
    QColor color;
    bool dot = false;
};

// The lines on a dark rounded panel, elided to `maxWidth` pixels; a null
// image without lines.
QImage PanelImage(const std::vector<Line>& lines, int fontPixels, int maxWidth, qreal ratio)
{
    std::vector<Line> shown;
    for (const Line& line : lines) {
        bool first = true;
        for (const QString& part : line.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            shown.push_back({part, line.color, line.dot && first});
            first = false;
        }
    }
    if (shown.empty())
        return QImage();
    const QFont font = OverlayFont(fontPixels);
    const QFontMetrics metrics(font);
    const FigureText figures(font);
    const int pad = Padding(fontPixels);
    const int dotWidth = metrics.horizontalAdvance(kDot);
    const int textWidth = std::max(1, maxWidth - 2 * pad);
    int width = 0;
    for (Line& line : shown) {
        const int room = textWidth - (line.dot ? dotWidth : 0);
        line.text = figures.Elided(line.text, room);
        width = std::max(width, figures.Width(line.text) + (line.dot ? dotWidth : 0));
    }
    const QSize size(width + 2 * pad, int(shown.size()) * metrics.height() + 2 * pad);
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kPanel);
    p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), pad, pad);
    p.setFont(font);
    int y = pad + metrics.ascent();
    for (const Line& line : shown) {
        int x = pad;
        if (line.dot) {
            p.setPen(kRed);
            p.drawText(x, y, kDot);
            x += dotWidth;
        }
        p.setPen(line.color);
        figures.Draw(p, x, y, line.text);
        y += metrics.height();
    }
    return image;
}

QSize LogicalSize(const QImage& image)
{
    return image.isNull() ? QSize() : (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
}
}  // namespace

QFont OverlayFont(int pixels)
{
    // The family Qt takes for Japanese text, found once.
    static const QString family = QRawFont::fromFont(QFont(), QFontDatabase::Japanese).familyName();
    QFont font;
    if (!family.isEmpty())
        font.setFamilies({family});
    font.setPixelSize(pixels);
    return font;
}

QString ElapsedText(double seconds)
{
    const qint64 s = std::max<qint64>(0, qint64(std::floor(seconds)));
    return QStringLiteral("録画中 %1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString FileSizeText(std::uint64_t bytes)
{
    const double kib = double(bytes) / 1024.0;
    if (kib < 1024)
        return QStringLiteral("ファイル %1 KB").arg(kib, 0, 'f', 0);
    const double mib = kib / 1024.0;
    if (mib < 1024)
        return QStringLiteral("ファイル %1 MB").arg(mib, 0, 'f', 1);
    return QStringLiteral("ファイル %1 GB").arg(mib / 1024.0, 0, 'f', 2);
}

QString RoomLeftText(double seconds)
{
    const qint64 minutes = qint64(std::floor(std::max(0.0, seconds) / 60.0));
    if (minutes < 1)
        return QStringLiteral("ディスク残り 1分未満");
    if (minutes < 60)
        return QStringLiteral("ディスク残り %1分").arg(minutes);
    return QStringLiteral("ディスク残り %1時間%2分").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString FrameRateText(double measured, double format)
{
    return QStringLiteral("フレームレート低下\n%1 fps (形式 %2 fps)")
        .arg(measured, 0, 'f', 1)
        .arg(format, 0, 'f', std::abs(format - std::round(format)) < 0.01 ? 0 : 2);
}

bool FrameRateIsLow(std::optional<double> measured, double format)
{
    return measured && format > 0 && *measured < RecordingOverlay::kSlowRateFraction * format;
}

RecordingOverlay::RecordingOverlay(std::shared_ptr<SoundLevelMeter> levels) : levels_(std::move(levels))
{
    clock_.start();
    SetFigures({});
}

RecordingOverlay::~RecordingOverlay() = default;

void RecordingOverlay::SetFigures(const OverlayFigures& figures)
{
    figures_ = figures;
    OverlayTexts texts;
    texts.elapsed = ElapsedText(figures.elapsedSeconds);
    texts.size = FileSizeText(figures.fileBytes);
    if (figures.secondsLeft) {
        texts.roomLeft = RoomLeftText(*figures.secondsLeft);
        texts.roomLeftShort = *figures.secondsLeft < kShortRoomSeconds;
    }
    if (FrameRateIsLow(figures.framesPerSecond, figures.formatFramesPerSecond))
        texts.frameRate = FrameRateText(*figures.framesPerSecond, figures.formatFramesPerSecond);
    if (texts.elapsed != texts_.elapsed || texts.size != texts_.size || texts.roomLeft != texts_.roomLeft ||
        texts.roomLeftShort != texts_.roomLeftShort || texts.frameRate != texts_.frameRate)
        textsChanged_ = true;
    texts_ = texts;
}

int RecordingOverlay::FontPixels(int pictureHeight)
{
    return std::clamp(pictureHeight / 24, 9, 20);
}

OverlayLayout RecordingOverlay::Layout(const QRect& picture, QSize topLeftText, QSize topRightText,
                                       QSize bottomRightText, int channels)
{
    OverlayLayout layout;
    layout.fontPixels = FontPixels(picture.height());
    const int m = Margin(layout.fontPixels), pad = Padding(layout.fontPixels), bar = BarHeight(layout.fontPixels);
    const QRect middle(picture.x() + picture.width() / 4, picture.y() + picture.height() / 4, picture.width() / 2,
                       picture.height() / 2);
    auto keep = [&](const QRect& r) {
        return !r.isEmpty() && picture.contains(r) && !r.intersects(middle) ? r : QRect();
    };
    layout.topLeft = keep(QRect(QPoint(picture.left() + m, picture.top() + m), topLeftText));
    layout.topRight =
        keep(QRect(QPoint(picture.right() + 1 - m - topRightText.width(), picture.top() + m), topRightText));
    if (layout.topRight.intersects(layout.topLeft))
        layout.topRight = QRect();
    if (channels > 0) {
        // The meter's bars, and room on their right for the held peak in dB.
        const int width = std::clamp(picture.width() * 2 / 5, 10 * layout.fontPixels, 22 * layout.fontPixels);
        const int label = QFontMetrics(OverlayFont(LabelPixels(layout.fontPixels))).height();
        const int height = 2 * pad + std::max(channels * bar + (channels - 1) * pad, label);
        layout.meter = keep(QRect(picture.left() + m, picture.bottom() + 1 - m - height, width, height));
    }
    layout.bottomRight = keep(QRect(QPoint(picture.right() + 1 - m - bottomRightText.width(),
                                           picture.bottom() + 1 - m - bottomRightText.height()),
                                    bottomRightText));
    if (layout.bottomRight.intersects(layout.meter))
        layout.bottomRight = QRect();
    return layout;
}

void RecordingOverlay::RenderTexts(int fontPixels, qreal ratio)
{
    // A line is cut at 30 characters' width; whether two corners fit side by
    // side over the picture is the layout's to tell (one that does not is
    // left out).
    const int maxWidth = 30 * fontPixels;
    topLeft_ = PanelImage({{texts_.elapsed, kText, true}, {texts_.size, kText}}, fontPixels, maxWidth, ratio);
    topRight_ = PanelImage({{texts_.roomLeft, texts_.roomLeftShort ? kRed : kText}}, fontPixels, maxWidth, ratio);
    bottomRight_ = PanelImage({{texts_.frameRate, kAmber}}, fontPixels, maxWidth, ratio);
    renderedFont_ = fontPixels;
    textsChanged_ = false;
}

void RecordingOverlay::Paint(QPainter& painter, const QRect& picture)
{
    if (levels_)
        meter_.Feed(levels_->ReadSince(cursor_), double(clock_.nsecsElapsed()) / 1e9);
    const int font = FontPixels(picture.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (textsChanged_ || font != renderedFont_ || ratio != topLeft_.devicePixelRatio())
        RenderTexts(font, ratio);
    const OverlayLayout layout = Layout(picture, LogicalSize(topLeft_), LogicalSize(topRight_),
                                        LogicalSize(bottomRight_), int(meter_.Channels().size()));
    for (auto [image, place] : {std::pair<const QImage*, QRect>{&topLeft_, layout.topLeft},
                                {&topRight_, layout.topRight},
                                {&bottomRight_, layout.bottomRight}})
        if (!place.isEmpty())
            painter.drawImage(place.topLeft(), *image);
    if (!layout.meter.isEmpty())
        PaintMeter(painter, layout.meter, layout.fontPixels);
}

void RecordingOverlay::PaintMeter(QPainter& painter, const QRect& area, int fontPixels) const
{
    const int pad = Padding(fontPixels), barHeight = BarHeight(fontPixels);
    const int n = int(meter_.Channels().size());
    painter.fillRect(area, kPanel);
    const QFont labelFont = OverlayFont(LabelPixels(fontPixels));
    const FigureText figures(labelFont);
    const int labelWidth = figures.Width(QStringLiteral("-60 dB"));
    const QRect bars(area.left() + pad, area.top() + pad, area.width() - 3 * pad - labelWidth,
                     area.height() - 2 * pad);
    const int top = bars.top() + (bars.height() - (n * barHeight + (n - 1) * pad)) / 2;
    const int clipX =
        bars.left() + int(std::lround(LevelMeterModel::Fraction(LevelMeterModel::kNearClippingDb) * bars.width()));
    double loudestHold = LevelMeterModel::kFloorDb;
    for (int c = 0; c < n; ++c) {
        const LevelMeterModel::Channel& ch = meter_.Channels()[std::size_t(c)];
        const QRect track(bars.left(), top + c * (barHeight + pad), bars.width(), barHeight);
        painter.fillRect(track, kTrack);
        // A bar up to `db`, red from near clipping on.
        auto bar = [&](double db, const QColor& color, int inset) {
            const int end = track.left() + int(std::lround(LevelMeterModel::Fraction(db) * track.width()));
            const int y = track.top() + inset, h = track.height() - 2 * inset;
            if (end <= track.left() || h <= 0)
                return;
            painter.fillRect(QRect(track.left(), y, std::min(end, clipX) - track.left(), h), color);
            if (end > clipX)
                painter.fillRect(QRect(clipX, y, end - clipX, h), kRed);
        };
        bar(ch.peakDb, kPeak, barHeight / 4);
        bar(ch.rmsDb, kRms, 0);
        if (ch.holdDb > LevelMeterModel::kFloorDb) {
            const int x = track.left() + int(std::lround(LevelMeterModel::Fraction(ch.holdDb) * (track.width() - 2)));
            painter.fillRect(QRect(x, track.top() - 1, 2, track.height() + 2),
                             ch.holdDb >= LevelMeterModel::kNearClippingDb ? kRed : kText);
        }
        loudestHold = std::max(loudestHold, ch.holdDb);
    }
    // The held peak of the loudest channel, in dB.
    painter.setFont(labelFont);
    painter.setPen(loudestHold >= LevelMeterModel::kNearClippingDb ? kRed : kText);
    const QString label = loudestHold > LevelMeterModel::kFloorDb
                              ? QStringLiteral("%1 dB").arg(int(std::lround(loudestHold)))
                              : QStringLiteral("-∞ dB");
    // Right-aligned on the middle of the meter.
    const QFontMetrics metrics(labelFont);
    figures.Draw(painter, bars.right() + 1 + pad + labelWidth - figures.Width(label),
                 area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent(), label);
}
