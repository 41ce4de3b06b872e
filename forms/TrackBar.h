// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A track bar: a slider with a tick mark at every step (tickInterval, or
// the single step when that is 0) on the side its tick position names. The
// bar draws its tick marks itself, at the handle's centre for each value, so
// that they show under a style sheet too, whose sliders draw none.

#include <QSlider>

class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
