// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/render/WindowRenderer.h"
#include "media/render/RendererFilter.h"
#include <gst/video/videooverlay.h>

namespace {

const char* SinkFactory()
{
    for (const char* f : {"xvimagesink", "ximagesink"})
        if (gst::HasFactory(f))
            return f;
    return nullptr;
}

}  // namespace

std::shared_ptr<IBaseFilter> MakeWindowRenderer(const QString& name)
{
    const char* factory = SinkFactory();
    if (!factory)
        return nullptr;
    gst::Element bin(gst_bin_new(nullptr), gst::Adopt);
    gst::Element convert = gst::Make("videoconvert");
    gst::Element sink = gst::Make(factory);
    g_object_set(sink.get(), "force-aspect-ratio", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), convert.get(), sink.get(), nullptr);
    gst_element_link(convert.get(), sink.get());
    return std::make_shared<RendererFilter>(name, bin, convert.get());
}

void DrawInto(IBaseFilter& filter, guintptr window)
{
    gst::Element sink(gst_bin_get_by_interface(GST_BIN(filter.Element()), GST_TYPE_VIDEO_OVERLAY), gst::Adopt);
    if (sink)
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink.get()), window);
}
