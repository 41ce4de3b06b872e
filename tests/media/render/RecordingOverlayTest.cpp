// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview shows over the picture while it records: its Japanese
// texts, the meter's bars, hold and fall, red near clipping, and corners that
// never reach into the middle of the picture.
#include "media/render/RecordingOverlay.h"
#include "tests/support/SoundBlocks.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <set>

namespace {
constexpr int kRate = 22050;
constexpr std::size_t kBlock = 882;

// A block of `db` dBFS peak, as the meter measured it.
SoundLevelMeter::Levels Block(double db)
{
    SoundLevelMeter::Levels levels;
    levels.channels = 1;
    levels.blocks = 1;
    levels.peak[0] = float(std::pow(10.0, db / 20));
    levels.rms[0] = float(std::pow(10.0, (db - 3.01) / 20));
    return levels;
}

// Pixels of the area whose colour passes `is`.
int Pixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& is)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += is(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool Red(const QColor& c)
{
    return c.red() > 200 && c.green() < 100 && c.blue() < 100;
}
}  // namespace

TEST(RecordingOverlay, SaysItsFiguresInJapanese)
{
    EXPECT_EQ(ElapsedText(0), QStringLiteral("録画中 0:00:00"));
    EXPECT_EQ(ElapsedText(83.9), QStringLiteral("録画中 0:01:23"));
    EXPECT_EQ(ElapsedText(3 * 3600 + 5), QStringLiteral("録画中 3:00:05"));
    EXPECT_EQ(FileSizeText(500), QStringLiteral("ファイル 0 KB"));
    EXPECT_EQ(FileSizeText(300 * 1024), QStringLiteral("ファイル 300 KB"));
    EXPECT_EQ(FileSizeText(quint64(12.34 * 1024 * 1024)), QStringLiteral("ファイル 12.3 MB"));
    EXPECT_EQ(FileSizeText(quint64(2.5 * 1024 * 1024 * 1024)), QStringLiteral("ファイル 2.50 GB"));
    EXPECT_EQ(RoomLeftText(30), QStringLiteral("ディスク残り 1分未満"));
    EXPECT_EQ(RoomLeftText(4 * 60 + 59), QStringLiteral("ディスク残り 4分"));
    EXPECT_EQ(RoomLeftText(83 * 60), QStringLiteral("ディスク残り 1時間23分"));
    EXPECT_EQ(RoomLeftText(125 * 3600 + 60), QStringLiteral("ディスク残り 125時間01分"));
    EXPECT_EQ(FrameRateText(15.04, 30), QStringLiteral("フレームレート低下\n15.0 fps (形式 30 fps)"));
    EXPECT_EQ(FrameRateText(13.5, 29.97), QStringLiteral("フレームレート低下\n13.5 fps (形式 29.97 fps)"));
}

// The texts come from one font, the one that has the Japanese, and a figure
// keeps its width as it counts: the panels of the time and of the room left
// are as wide for "0:00:00" and "11時間11分" as for "8:58:58" and "88時間08分".
TEST(RecordingOverlay, DrawsItsTextsInOneFontWithFiguresOfOneWidth)
{
    const QFont font = OverlayFont(20);
    const QRawFont raw = QRawFont::fromFont(font);
    EXPECT_TRUE(raw.supportsCharacter(QChar(u'録'))) << raw.familyName().toStdString();
    EXPECT_TRUE(raw.supportsCharacter(QLatin1Char('0'))) << raw.familyName().toStdString();
    EXPECT_EQ(QFontInfo(font).family(), QRawFont::fromFont(font, QFontDatabase::Japanese).familyName());

    // Over a white picture the panels are grey: where a panel ends on a row
    // through its first line, seen from the middle of the picture.
    auto edge = [](const QImage& image, int y, int from, int step) {
        for (int x = from; x >= 0 && x < image.width(); x += step)
            if (image.pixelColor(x, y).red() < 250)
                return x;
        return -1;
    };
    std::set<int> lefts, rights;
    for (const auto& [elapsed, left] : {std::pair{0.0, 671 * 60.0}, std::pair{4271.0, 2684 * 60.0},
                                        std::pair{32338.0, 5288 * 60.0}}) {
        RecordingOverlay overlay(nullptr);
        overlay.SetFigures({elapsed, 0, left, std::nullopt, 0});
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        overlay.Paint(painter, image.rect());
        painter.end();
        rights.insert(edge(image, 20, 320, -1));
        lefts.insert(edge(image, 20, 320, 1));
    }
    EXPECT_EQ(rights.size(), 1u) << "the time's panel changed its width";
    EXPECT_EQ(lefts.size(), 1u) << "the room left's panel changed its width";
    EXPECT_GT(*rights.begin(), 100);
    EXPECT_LT(*lefts.begin(), 540);
}

// Said only when more than 10% below the format's rate.
TEST(RecordingOverlay, SaysASlowCameraOnlyBelowNineTenthsOfItsRate)
{
    struct Case {
        std::optional<double> measured;
        double format;
        bool low;
    };
    for (const Case& c : {Case{15.0, 30, true}, Case{26.9, 30, true}, Case{27.1, 30, false}, Case{30.2, 30, false},
                          Case{std::nullopt, 30, false}, Case{5.0, 0, false}, Case{0.0, 30, true}}) {
        SCOPED_TRACE(c.measured.value_or(-1));
        EXPECT_EQ(FrameRateIsLow(c.measured, c.format), c.low);
    }
    RecordingOverlay overlay(nullptr);
    overlay.SetFigures({12, 1000, 600.0, 15.0, 30});
    EXPECT_EQ(overlay.Texts().frameRate, QStringLiteral("フレームレート低下\n15.0 fps (形式 30 fps)"));
    EXPECT_FALSE(overlay.Texts().roomLeftShort);
    overlay.SetFigures({12, 1000, 299.0, 29.5, 30});
    EXPECT_EQ(overlay.Texts().frameRate, QString());
    EXPECT_TRUE(overlay.Texts().roomLeftShort);
    overlay.SetFigures({12, 1000, std::nullopt, std::nullopt, 30});
    EXPECT_EQ(overlay.Texts().roomLeft, QString());
}

// The bars rise at once, fall at 20 dB a second; the peak is held 1.5 s.
TEST(LevelMeterModel, HoldsThePeakAndFalls)
{
    LevelMeterModel model;
    model.Feed(Block(-6), 0.0);
    ASSERT_EQ(model.Channels().size(), 1u);
    EXPECT_NEAR(model.Channels()[0].peakDb, -6, 0.01);
    EXPECT_NEAR(model.Channels()[0].rmsDb, -9.01, 0.01);
    EXPECT_NEAR(model.Channels()[0].holdDb, -6, 0.01);
    model.Feed({1, {}, {}, 0}, 1.0);
    EXPECT_NEAR(model.Channels()[0].peakDb, -26, 0.01);
    EXPECT_NEAR(model.Channels()[0].holdDb, -6, 0.01);
    model.Feed(Block(-30), 1.4);
    EXPECT_NEAR(model.Channels()[0].peakDb, -30, 0.01);
    EXPECT_NEAR(model.Channels()[0].holdDb, -6, 0.01);
    model.Feed({1, {}, {}, 0}, 2.0);
    EXPECT_LT(model.Channels()[0].holdDb, -6);
    model.Feed({1, {}, {}, 0}, 10.0);
    EXPECT_EQ(model.Channels()[0].holdDb, LevelMeterModel::kFloorDb);
    EXPECT_EQ(model.Channels()[0].rmsDb, LevelMeterModel::kFloorDb);
}

// At every picture size the corners keep out of the middle half of the
// picture, and inside it; the parts do not overlap.
TEST(RecordingOverlay, KeepsOutOfTheMiddleOfThePicture)
{
    const QSize texts[] = {{150, 40}, {180, 22}, {260, 22}};
    for (const QRect picture : {QRect(115, 0, 408, 306), QRect(47, 0, 544, 306), QRect(0, 0, 1920, 1080),
                                QRect(0, 0, 320, 240), QRect(10, 20, 160, 120), QRect(0, 0, 80, 60)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()).toStdString());
        const OverlayLayout layout = RecordingOverlay::Layout(picture, texts[0], texts[1], texts[2], 2);
        const QRect middle(picture.x() + picture.width() / 4, picture.y() + picture.height() / 4,
                           picture.width() / 2, picture.height() / 2);
        const QRect parts[] = {layout.topLeft, layout.topRight, layout.meter, layout.bottomRight};
        for (int i = 0; i < 4; ++i) {
            if (parts[i].isEmpty())
                continue;
            EXPECT_FALSE(parts[i].intersects(middle)) << i;
            EXPECT_TRUE(picture.contains(parts[i])) << i;
            for (int j = i + 1; j < 4; ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " " << j;
        }
        // The preview's usual sizes show everything.
        if (picture.height() >= 240) {
            EXPECT_FALSE(layout.topLeft.isEmpty());
            EXPECT_FALSE(layout.meter.isEmpty());
        }
    }
}

// Painted over a picture: the middle stays as it was, the corners carry the
// texts and the meter, and a level near clipping turns the meter red while a
// moderate one does not.
TEST(RecordingOverlay, PaintsTheCornersAndRedNearClipping)
{
    struct Case {
        const char* name;
        double amplitude;
        bool red;
    };
    for (const Case& c : {Case{"moderate", 0.1, false}, Case{"near clipping", 0.95, true}}) {
        SCOPED_TRACE(c.name);
        RecordingOverlay overlay(MeasuredSound({SineBlock(2, kRate, kBlock, c.amplitude)}, 2, kRate));
        overlay.SetFigures({83, 12 << 20, 4000.0, 15.0, 30});
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor(0, 0, 255));
        const QImage before = image.copy();
        QPainter painter(&image);
        overlay.Paint(painter, image.rect());
        painter.end();
        const OverlayLayout layout = RecordingOverlay::Layout(image.rect(), {200, 44}, {200, 24}, {300, 24}, 2);
        const QRect middle(160, 120, 320, 240);
        EXPECT_EQ(image.copy(middle), before.copy(middle));
        ASSERT_EQ(overlay.Meter().Channels().size(), 2u);
        EXPECT_NE(image.pixel(layout.topLeft.topLeft() + QPoint(4, 4)), before.pixel(0, 0));
        EXPECT_NE(image.pixel(layout.meter.topLeft() + QPoint(2, 2)), before.pixel(0, 0));
        const QRect meterBand(0, 480 - 60, 320, 60);
        EXPECT_EQ(Pixels(image, meterBand, Red) > 0, c.red);
    }
}

// On the main window's preview (a 4:3 or a 16:9 picture 306 pixels high)
// every part shows: the texts in their colours at the top, the meter and a
// slow camera's warning side by side at the bottom.
TEST(RecordingOverlay, ShowsEveryPartOnTheWindowsPreview)
{
    for (const QSize size : {QSize(408, 306), QSize(544, 306)}) {
        SCOPED_TRACE(size.width());
        RecordingOverlay overlay(MeasuredSound({SineBlock(1, kRate, kBlock, 0.3)}, 1, kRate));
        overlay.SetFigures({4000, quint64(300) << 20, 200.0, 14.0, 30});
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        overlay.Paint(painter, image.rect());
        painter.end();
        const int w = size.width(), h = size.height();
        auto white = [](const QColor& c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; };
        auto amber = [](const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() < 60; };
        EXPECT_GT(Pixels(image, QRect(0, 0, w / 2, h / 4), white), 50) << "time and size";
        EXPECT_GT(Pixels(image, QRect(w / 2, 0, w / 2, h / 4), Red), 50) << "the time left, red";
        EXPECT_GT(Pixels(image, QRect(0, h * 3 / 4, w / 2, h / 4), [](const QColor& c) { return c.green() > 150; }),
                  50)
            << "the meter";
        EXPECT_GT(Pixels(image, QRect(w / 2, h * 3 / 4, w / 2, h / 4), amber), 50) << "the slow camera";
    }
}
