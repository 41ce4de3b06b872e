// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/graph/PinList.h"
#include "base/Exceptions.h"

IPin& TPinList::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EListError::IndexOutOfBounds(index);
    return *filter_.Pins()[size_t(index)];
}
