// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/TrackBar.h"

#include <QStyleOptionSlider>
#include <QStylePainter>
#include <algorithm>

namespace {
// The length of a tick mark, and its distance from the groove and the handle.
constexpr int kTickLength = 4;
constexpr int kTickGap = 2;
}  // namespace

TTrackBar::TTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void TTrackBar::paintEvent(QPaintEvent* event)
{
    if (orientation() != Qt::Horizontal || tickPosition() == NoTicks) {
        QSlider::paintEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The groove and the handle as the style draws them, placed for the
    // ticks; the ticks are ours.
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_SliderHandle;
        option.state |= QStyle::State_Sunken;
    }
    QStylePainter painter(this);
    painter.drawComplexControl(QStyle::CC_Slider, option);

    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int below = std::max(groove.bottom(), handle.bottom()) + 1 + kTickGap;
    const int above = std::min(groove.top(), handle.top()) - kTickGap - kTickLength;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int step = std::max(1, tickInterval() > 0 ? tickInterval() : singleStep());
    for (int value = minimum();; value = maximum() - value > step ? value + step : maximum()) {
        // Where the handle's centre is at this value.
        QStyleOptionSlider at = option;
        at.sliderPosition = at.sliderValue = value;
        const int x = style()->subControlRect(QStyle::CC_Slider, &at, QStyle::SC_SliderHandle, this).center().x();
        if (tickPosition() & TicksBelow)
            painter.drawLine(x, below, x, std::min(below + kTickLength - 1, height() - 1));
        if (tickPosition() & TicksAbove)
            painter.drawLine(x, std::max(above, 0), x, above + kTickLength - 1);
        if (value >= maximum())
            break;
    }
}
