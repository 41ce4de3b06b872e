// SPDX-License-Identifier: GPL-3.0-or-later
// The track bar's tick marks: one a step, where the handle stands at each
// value, under the program's style as under the plain one.
#include "forms/StyleManager.h"
#include "forms/TrackBar.h"
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The middles of the dark marks along a row of the picture.
std::vector<int> Marks(const QImage& image, int y)
{
    std::vector<int> middles;
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
        const bool dark = x < image.width() && image.pixelColor(x, y).lightness() < 128;
        if (dark && start < 0)
            start = x;
        if (!dark && start >= 0) {
            middles.push_back((start + x - 1) / 2);
            start = -1;
        }
    }
    return middles;
}

// The row below the groove with the most marks, and its marks.
std::vector<int> TickMarks(const QImage& image)
{
    std::vector<int> best;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        std::vector<int> marks = Marks(image, y);
        if (marks.size() > best.size())
            best = marks;
    }
    return best;
}

}  // namespace

TEST(TrackBar, DrawsATickAtEveryStepUnderEveryStyle)
{
    for (const bool styled : {true, false}) {
        SCOPED_TRACE(styled ? "Metropolis UI Blue" : "plain");
        qApp->setStyleSheet(QString());
        if (styled) {
            ASSERT_TRUE(TStyleManager::TrySetStyle(QStringLiteral("Metropolis UI Blue")));
        }
        // As the main window has it.
        TTrackBar bar(Qt::Horizontal);
        bar.resize(302, 33);
        bar.setRange(1, 20);
        bar.setValue(6);
        bar.setTickPosition(QSlider::TicksBelow);
        bar.setTickInterval(1);
        const std::vector<int> ticks = TickMarks(bar.grab().toImage());
        ASSERT_EQ(ticks.size(), 20u);
        // Evenly spaced, over the handle's way from one end to the other.
        const int step = (ticks.back() - ticks.front()) / 19;
        EXPECT_GT(step, 10);
        for (size_t i = 1; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i] - ticks[i - 1], step, 1) << i;
        EXPECT_LT(ticks.front(), 20);
        EXPECT_GT(ticks.back(), 302 - 20);
    }
    qApp->setStyleSheet(QString());
}
