// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/SessionProbe.h"
#include "media/graph/FilterGraph.h"

bool SessionProbe::GraphActive() const
{
    return session_.FilterGraph1->Active();
}

bool SessionProbe::GraphRunning() const
{
    return session_.FilterGraph1->IsRunning();
}
