// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widgets the Tab key visits, in order, starting from `first`.

#include <QWidget>
#include <vector>

inline std::vector<QWidget*> TabStops(QWidget* first, int count)
{
    std::vector<QWidget*> stops{first};
    QWidget* top = first->window();
    for (QWidget* w = first->nextInFocusChain(); w != first && int(stops.size()) < count; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(top) && w->isEnabled())
            stops.push_back(w);
    return stops;
}
