// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/WebcamSrc.h"

#include "media/gst/GstPtr.h"
#include "testdevices/CameraSrc.h"

#include <cerrno>

namespace {

constexpr const char* kDefaultDevice = "/dev/video0";  // v4l2src's default

}  // namespace

struct KxWebcamSrc {
    KxCameraSrc parent;
    // Properties, under the object lock.
    GstCaps* caps;  // owned; nullptr: the template
    gchar* device;  // owned
    gboolean busy;
};

struct KxWebcamSrcClass {
    KxCameraSrcClass parent_class;
};

G_DEFINE_TYPE(KxWebcamSrc, kx_webcam_src, KX_TYPE_CAMERA_SRC)

namespace {

enum { PROP_0, PROP_CAPS, PROP_DEVICE, PROP_BUSY };

KxWebcamSrc* Self(gpointer object)
{
    return reinterpret_cast<KxWebcamSrc*>(object);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    KxWebcamSrc* self = Self(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_CAPS: {
        auto* caps = static_cast<GstCaps*>(g_value_dup_boxed(value));
        gst_caps_replace(&self->caps, caps);
        if (caps)
            gst_caps_unref(caps);
        break;
    }
    case PROP_DEVICE:
        g_free(self->device);
        self->device = g_value_dup_string(value);
        if (!self->device)
            self->device = g_strdup(kDefaultDevice);
        break;
    case PROP_BUSY:
        self->busy = g_value_get_boolean(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    KxWebcamSrc* self = Self(object);
    GST_OBJECT_LOCK(object);
    switch (id) {
    case PROP_CAPS:
        g_value_set_boxed(value, self->caps);
        break;
    case PROP_DEVICE:
        g_value_set_string(value, self->device);
        break;
    case PROP_BUSY:
        g_value_set_boolean(value, self->busy);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object)
{
    KxWebcamSrc* self = Self(object);
    gst_caps_replace(&self->caps, nullptr);
    g_free(self->device);
    G_OBJECT_CLASS(kx_webcam_src_parent_class)->finalize(object);
}

// The device's formats, filtered the way v4l2src filters its probed caps.
GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter)
{
    GST_OBJECT_LOCK(base);
    GstCaps* caps = Self(base)->caps ? gst_caps_ref(Self(base)->caps) : nullptr;
    GST_OBJECT_UNLOCK(base);
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (!filter)
        return caps;
    GstCaps* filtered = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    return filtered;
}

// The V4L2 pixel format behind a caps structure, as v4l2src prints it.
const char* Fourcc(const GstStructure* s)
{
    if (gst_structure_has_name(s, "video/x-raw"))
        return g_strcmp0(gst_structure_get_string(s, "format"), "YUY2") == 0 ? "YUYV" : "????";
    if (gst_structure_has_name(s, "image/jpeg"))
        return "MJPG";
    if (gst_structure_has_name(s, "video/x-h264"))
        return "H264";
    return "????";
}

// Runs when streaming starts (GstBaseSrc negotiates on the streaming thread),
// where v4l2src sets the format on the driver.
gboolean SetCaps(GstBaseSrc* base, GstCaps* caps)
{
    KxWebcamSrc* self = Self(base);
    GST_OBJECT_LOCK(base);
    const bool busy = self->busy;
    gst::String device(g_strdup(self->device));
    GST_OBJECT_UNLOCK(base);

    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    if (busy) {
        GST_ELEMENT_ERROR(base, RESOURCE, BUSY, ("Device '%s' is busy", device.get()),
                          ("Call to S_FMT failed for %s @ %dx%d: %s", Fourcc(s), width, height, g_strerror(EBUSY)));
        return FALSE;
    }
    if (gst_structure_has_name(s, "video/x-h264")) {
        GST_ELEMENT_ERROR(base, CORE, NEGOTIATION, ("The replayed camera does not produce H.264"),
                          ("%s lists H.264 at %dx%d like the real camera, but only its YUY2 and MJPG formats stream",
                           device.get(), width, height));
        return FALSE;
    }
    return GST_BASE_SRC_CLASS(kx_webcam_src_parent_class)->set_caps(base, caps);
}

}  // namespace

static void kx_webcam_src_class_init(KxWebcamSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);

    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object, PROP_CAPS,
        g_param_spec_boxed("caps", "Caps", "The camera's formats, as v4l2src reports them once opened",
                           GST_TYPE_CAPS, flags));
    g_object_class_install_property(
        object, PROP_DEVICE,
        g_param_spec_string("device", "Device", "The device node the camera stands for", kDefaultDevice, flags));
    g_object_class_install_property(
        object, PROP_BUSY,
        g_param_spec_boolean("busy", "Busy",
                             "Another program streams from the camera: setting a format fails with EBUSY", FALSE,
                             flags));

    gst_element_class_set_static_metadata(element, "Kestrova replayed webcam", "Source/Video",
                                          "A synthetic live camera offering a real USB webcam's formats",
                                          "Kestrova developers");
    // Replaces kestrovacamsrc's template: what a UVC camera may offer. A
    // replacing template is kept without a reference of its own, so it is
    // handed over floating.
    gst::Caps caps(gst_caps_from_string("video/x-raw, format=(string)YUY2; image/jpeg; "
                                        "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au"),
                   gst::Adopt);
    gst_element_class_add_pad_template(element,
                                       gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps.get()));

    base->get_caps = GetCaps;
    base->set_caps = SetCaps;
}

static void kx_webcam_src_init(KxWebcamSrc* self)
{
    self->caps = nullptr;
    self->device = g_strdup(kDefaultDevice);
    self->busy = FALSE;
}
