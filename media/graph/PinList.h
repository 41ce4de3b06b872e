// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pin list of a filter: its pins in the filter's own order.

#include "media/graph/BaseFilter.h"

class TPinList {
public:
    explicit TPinList(IBaseFilter& filter) : filter_(filter) {}
    int Count() const { return int(filter_.Pins().size()); }
    // Pin i; a position that does not exist raises EListError with it.
    IPin& Items(int index) const;
    IPin& First() const { return Items(0); }

private:
    IBaseFilter& filter_;
};
