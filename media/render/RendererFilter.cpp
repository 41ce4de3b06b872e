// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/RendererFilter.h"

RendererFilter::RendererFilter(const QString& name, gst::Element bin, GstElement* first)
    : IBaseFilter(name, std::move(bin))
{
    gst::Pad in(gst_element_get_static_pad(first, "sink"), gst::Adopt);
    GstPad* input = gst_ghost_pad_new("VMR Input0", in.get());
    gst_element_add_pad(Element(), input);
    AddPin(gst::Pad(input, gst::AddRef), PINDIR_INPUT, QStringLiteral("VMR Input0"));
}
