// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/H264CameraSrc.h"

#include "media/gst/GstPtr.h"
#include "testdevices/DeviceCaps.h"

#include <gst/base/gstpushsrc.h>

struct KxH264CameraSrc {
    GstPushSrc parent;
};

struct KxH264CameraSrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(KxH264CameraSrc, kx_h264_camera_src, GST_TYPE_PUSH_SRC)

namespace {

gboolean SetCaps(GstBaseSrc*, GstCaps*)
{
    return TRUE;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer**)
{
    GST_ELEMENT_ERROR(push, STREAM, FORMAT, ("This camera's H.264 stream cannot be read"),
                      ("the test device offers H.264 caps but produces no data"));
    return GST_FLOW_ERROR;
}

}  // namespace

static void kx_h264_camera_src_class_init(KxH264CameraSrcClass* klass)
{
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Kestrova H.264 test camera", "Source/Video",
                                          "A synthetic camera that offers only H.264", "Kestrova developers");
    gst::Caps caps = devicecaps::H264Camera();
    gst::Object<GstPadTemplate> templ(gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps.get()),
                                      gst::Adopt);
    gst_element_class_add_pad_template(element, templ.get());
    GST_BASE_SRC_CLASS(klass)->set_caps = SetCaps;
    GST_PUSH_SRC_CLASS(klass)->create = Create;
}

static void kx_h264_camera_src_init(KxH264CameraSrc* self)
{
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
