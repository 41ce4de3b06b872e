// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The standard renderer: an X11 video sink (xvimagesink, else ximagesink)
// that draws, aspect ratio kept, into a native window it is given.

#include "media/graph/BaseFilter.h"
#include <memory>

// The renderer's filter, named `name`; null when no X11 video sink exists.
std::shared_ptr<IBaseFilter> MakeWindowRenderer(const QString& name);

// Points the renderer in `filter` at the native window `window`.
void DrawInto(IBaseFilter& filter, guintptr window);
