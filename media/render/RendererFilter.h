// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter a renderer shows in the graph: a bin with one input pin, "VMR
// Input0", leading to the bin's first element.

#include "media/graph/BaseFilter.h"

class RendererFilter : public IBaseFilter {
public:
    RendererFilter(const QString& name, gst::Element bin, GstElement* first);
};
