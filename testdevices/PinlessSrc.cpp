// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/PinlessSrc.h"

struct KxPinlessSrc {
    GstElement parent;
};

struct KxPinlessSrcClass {
    GstElementClass parent_class;
};

G_DEFINE_TYPE(KxPinlessSrc, kx_pinless_src, GST_TYPE_ELEMENT)

static void kx_pinless_src_class_init(KxPinlessSrcClass* klass)
{
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Kestrova pinless test device",
                                          "Source/Video", "A synthetic device element with no pads",
                                          "Kestrova developers");
}

static void kx_pinless_src_init(KxPinlessSrc*)
{
}
