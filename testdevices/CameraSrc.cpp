// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/CameraSrc.h"

#include "media/gst/GstPtr.h"
#include "testdevices/BufferMap.h"
#include "testdevices/DeviceCaps.h"
#include "testdevices/FrameStamp.h"
#include "testdevices/JpegEncoder.h"
#include "testdevices/LivePacer.h"
#include "testdevices/NaturalScene.h"
#include "testdevices/TestPicture.h"
#include "testdevices/ThreadCpuTime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr const char* kBusyDeviceName = "Kestrova Busy Camera";

enum class Format { None, Yuy2, Jpeg };

// The scene a new camera shows: KESTROVA_CAMERA_SCENE (pattern, calm or
// noisy) when it names one, else the test pattern.
KxCameraScene DefaultScene()
{
    const char* name = std::getenv("KESTROVA_CAMERA_SCENE");
    if (name && std::strcmp(name, "calm") == 0)
        return KX_CAMERA_SCENE_CALM;
    if (name && std::strcmp(name, "noisy") == 0)
        return KX_CAMERA_SCENE_NOISY;
    return KX_CAMERA_SCENE_PATTERN;
}

}  // namespace

// The C++ side of the element. Properties are guarded by propsLock; the rest
// belongs to the streaming thread (set_caps, create), start/stop run while
// it is stopped.
struct KxCameraState {
    std::mutex propsLock;
    KxCameraMode mode = KX_CAMERA_MODE_NORMAL;
    KxCameraScene sceneChoice = DefaultScene();
    bool live = true;

    Format format = Format::None;
    int width = 0;
    int height = 0;
    // The picture: the test pattern, or a room (set_caps makes one of them).
    std::unique_ptr<TestPicture> picture;
    std::unique_ptr<NaturalScene> scene;
    std::unique_ptr<JpegEncoder> jpeg;
    std::vector<std::uint8_t> scratch;  // the YUY2 picture of a JPEG frame
    LivePacer pacer;
    bool unplugged = false;
    std::atomic<GstClockTime> frameDuration{GST_CLOCK_TIME_NONE};  // read by queries
    // Processor time spent painting (and compressing) frames: the work a real
    // camera does in its own hardware, which a benchmark leaves out.
    std::atomic<guint64> paintingNs{0};
};

G_DEFINE_TYPE(KxCameraSrc, kx_camera_src, GST_TYPE_PUSH_SRC)

GType kx_camera_mode_get_type(void)
{
    static const GEnumValue values[] = {
        {KX_CAMERA_MODE_NORMAL, "A working camera", "normal"},
        {KX_CAMERA_MODE_UNPLUGGED, "Fails after 2 s as if unplugged", "unplugged"},
        {KX_CAMERA_MODE_BUSY, "Cannot be opened: held by another program", "busy"},
        {KX_CAMERA_MODE_LOW_LIGHT, "Delivers at half the rate of its caps, as in low light", "low-light"},
        {0, nullptr, nullptr},
    };
    static const GType type = g_enum_register_static("KxCameraMode", values);
    return type;
}

GType kx_camera_scene_get_type(void)
{
    static const GEnumValue values[] = {
        {KX_CAMERA_SCENE_PATTERN, "The test pattern", "pattern"},
        {KX_CAMERA_SCENE_CALM, "A room, as a good camera shows it", "calm"},
        {KX_CAMERA_SCENE_NOISY, "A room with sensor noise, as a webcam shows it indoors", "noisy"},
        {0, nullptr, nullptr},
    };
    static const GType type = g_enum_register_static("KxCameraScene", values);
    return type;
}

namespace {

enum { PROP_0, PROP_MODE, PROP_SCENE, PROP_IS_LIVE, PROP_PAINTING_TIME };

KxCameraState& State(gpointer self)
{
    return *reinterpret_cast<KxCameraSrc*>(self)->state;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    KxCameraState& st = State(object);
    switch (id) {
    case PROP_MODE: {
        std::lock_guard<std::mutex> lock(st.propsLock);
        st.mode = static_cast<KxCameraMode>(g_value_get_enum(value));
        break;
    }
    case PROP_SCENE: {
        std::lock_guard<std::mutex> lock(st.propsLock);
        st.sceneChoice = static_cast<KxCameraScene>(g_value_get_enum(value));
        break;
    }
    case PROP_IS_LIVE: {
        const bool live = g_value_get_boolean(value);
        {
            std::lock_guard<std::mutex> lock(st.propsLock);
            st.live = live;
        }
        gst_base_src_set_live(GST_BASE_SRC(object), live);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    KxCameraState& st = State(object);
    std::lock_guard<std::mutex> lock(st.propsLock);
    switch (id) {
    case PROP_MODE:
        g_value_set_enum(value, st.mode);
        break;
    case PROP_SCENE:
        g_value_set_enum(value, st.sceneChoice);
        break;
    case PROP_IS_LIVE:
        g_value_set_boolean(value, st.live);
        break;
    case PROP_PAINTING_TIME:
        g_value_set_uint64(value, st.paintingNs);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object)
{
    delete reinterpret_cast<KxCameraSrc*>(object)->state;
    G_OBJECT_CLASS(kx_camera_src_parent_class)->finalize(object);
}

KxCameraMode Mode(gpointer self)
{
    KxCameraState& st = State(self);
    std::lock_guard<std::mutex> lock(st.propsLock);
    return st.mode;
}

KxCameraScene SceneChoice(gpointer self)
{
    KxCameraState& st = State(self);
    std::lock_guard<std::mutex> lock(st.propsLock);
    return st.sceneChoice;
}

bool IsLive(gpointer self)
{
    KxCameraState& st = State(self);
    std::lock_guard<std::mutex> lock(st.propsLock);
    return st.live;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && Mode(element) == KX_CAMERA_MODE_BUSY) {
        GST_ELEMENT_ERROR(element, RESOURCE, BUSY, ("Device '%s' is busy", kBusyDeviceName),
                          ("the device is held by another program"));
        return GST_STATE_CHANGE_FAILURE;
    }
    return GST_ELEMENT_CLASS(kx_camera_src_parent_class)->change_state(element, transition);
}

gboolean Start(GstBaseSrc* base)
{
    KxCameraState& st = State(base);
    st.pacer.Reset();
    st.unplugged = false;
    return TRUE;
}

gboolean Stop(GstBaseSrc* base)
{
    KxCameraState& st = State(base);
    st.format = Format::None;
    st.frameDuration = GST_CLOCK_TIME_NONE;
    return TRUE;
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps)
{
    KxCameraState& st = State(base);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0, fpsN = 0, fpsD = 0;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)
        || !gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD) || fpsN <= 0 || fpsD <= 0
        || width < 16 || height < 8 || width % 2 != 0)
        return FALSE;

    Format format = Format::None;
    if (gst_structure_has_name(s, "video/x-raw") && g_strcmp0(gst_structure_get_string(s, "format"), "YUY2") == 0)
        format = Format::Yuy2;
    else if (gst_structure_has_name(s, "image/jpeg"))
        format = Format::Jpeg;
    else
        return FALSE;

    const KxCameraScene choice = SceneChoice(base);
    if (choice == KX_CAMERA_SCENE_PATTERN) {
        st.scene.reset();
        if (!st.picture || st.width != width || st.height != height)
            st.picture = std::make_unique<TestPicture>(width, height);
    } else {
        st.picture.reset();
        const NaturalScene::Kind kind =
            choice == KX_CAMERA_SCENE_NOISY ? NaturalScene::Kind::Noisy : NaturalScene::Kind::Calm;
        if (!st.scene || st.scene->SceneKind() != kind || st.width != width || st.height != height)
            st.scene = std::make_unique<NaturalScene>(width, height, kind);
    }
    st.jpeg.reset();
    st.scratch.clear();
    if (format == Format::Jpeg) {
        st.jpeg = std::make_unique<JpegEncoder>(width, height);
        st.scratch.resize(std::size_t(2 * width) * std::size_t(height));
    }
    st.format = format;
    st.width = width;
    st.height = height;
    // In low light each frame takes two periods of the caps' rate.
    if (Mode(base) == KX_CAMERA_MODE_LOW_LIGHT)
        fpsD *= 2;
    st.pacer.SetTimeline([fpsN, fpsD](std::uint64_t frame) {
        return gst_util_uint64_scale(frame, GST_SECOND * static_cast<guint64>(fpsD), static_cast<guint64>(fpsN));
    });
    st.frameDuration = gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(fpsD), static_cast<guint64>(fpsN));
    gst_element_post_message(GST_ELEMENT(base), gst_message_new_latency(GST_OBJECT(base)));
    return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && IsLive(base))
        return LivePacer::AnswerLatency(query, State(base).frameDuration);
    return GST_BASE_SRC_CLASS(kx_camera_src_parent_class)->query(base, query);
}

gboolean Unlock(GstBaseSrc* base)
{
    State(base).pacer.Unlock();
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base)
{
    State(base).pacer.UnlockStop();
    return TRUE;
}

// Paints the camera's picture of frame frameNumber as YUY2 (the room has no
// sync mark).
void PaintYuy2(KxCameraState& st, std::uint8_t* dst, std::uint32_t frameNumber, bool syncMark)
{
    if (st.scene)
        st.scene->PaintYuy2(dst, 2 * st.width, frameNumber);
    else
        st.picture->PaintYuy2(dst, 2 * st.width, frameNumber, syncMark);
}

// Paints the frame into a new buffer (YUY2, or JPEG-compressed).
GstFlowReturn PaintFrame(GstElement* element, KxCameraState& st, std::uint32_t frameNumber, bool syncMark,
                         gst::Buffer* out)
{
    if (st.format == Format::Yuy2) {
        gst::Buffer buffer(gst_buffer_new_allocate(nullptr, std::size_t(2 * st.width) * std::size_t(st.height),
                                                   nullptr),
                           gst::Adopt);
        BufferMap map(buffer.get(), GST_MAP_WRITE);
        if (!map.ok())
            return GST_FLOW_ERROR;
        PaintYuy2(st, map.data(), frameNumber, syncMark);
        *out = std::move(buffer);
        return GST_FLOW_OK;
    }
    PaintYuy2(st, st.scratch.data(), frameNumber, syncMark);
    if (!st.jpeg->EncodeYuy2(st.scratch.data(), 2 * st.width)) {
        GST_ELEMENT_ERROR(element, STREAM, ENCODE, ("Could not compress the camera picture"), ("%s",
                          st.jpeg->Error().c_str()));
        return GST_FLOW_ERROR;
    }
    *out = gst::Buffer(gst_buffer_new_memdup(st.jpeg->Data(), st.jpeg->Size()), gst::Adopt);
    return GST_FLOW_OK;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** buf)
{
    GstElement* element = GST_ELEMENT(push);
    KxCameraState& st = State(push);
    if (st.format == Format::None)
        return GST_FLOW_NOT_NEGOTIATED;
    const bool live = IsLive(push);

    const LivePacer::Slot slot = st.pacer.Plan(element, live);
    if (Mode(push) == KX_CAMERA_MODE_UNPLUGGED && slot.elapsed >= kKxUnplugAfter) {
        if (!st.unplugged) {
            st.unplugged = true;
            GST_ELEMENT_ERROR(element, RESOURCE, READ, ("Device was unplugged"),
                              ("the camera stopped delivering after %" GST_TIME_FORMAT,
                               GST_TIME_ARGS(slot.elapsed)));
        }
        return GST_FLOW_ERROR;
    }

    gst::Buffer buffer;
    const bool syncMark = framestamp::InSyncWindow(slot.pts);
    const guint64 paintStart = ThreadCpuNs();
    GstFlowReturn ret = PaintFrame(element, st, static_cast<std::uint32_t>(slot.unit), syncMark, &buffer);
    st.paintingNs += ThreadCpuNs() - paintStart;
    if (ret != GST_FLOW_OK)
        return ret;

    ret = st.pacer.WaitReady(element, slot, live);
    if (ret != GST_FLOW_OK)
        return ret;
    st.pacer.Commit(slot);

    GstBuffer* b = buffer.get();
    GST_BUFFER_PTS(b) = slot.pts;
    GST_BUFFER_DURATION(b) = slot.duration;
    GST_BUFFER_OFFSET(b) = slot.unit;
    GST_BUFFER_OFFSET_END(b) = slot.unit + 1;
    if (slot.discont)
        GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
    *buf = buffer.release();
    return GST_FLOW_OK;
}

}  // namespace

static void kx_camera_src_class_init(KxCameraSrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);

    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    g_object_class_install_property(
        object, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "How the camera behaves: normal, unplugged after 2 s, or busy",
                          KX_TYPE_CAMERA_MODE, KX_CAMERA_MODE_NORMAL,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_SCENE,
        g_param_spec_enum("scene", "Scene",
                          "What the camera shows: the test pattern, or a room, calm or with sensor noise "
                          "(default: KESTROVA_CAMERA_SCENE, else the pattern); taken when the caps are set",
                          KX_TYPE_CAMERA_SCENE, KX_CAMERA_SCENE_PATTERN,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_IS_LIVE,
        g_param_spec_boolean("is-live", "Is live", "Pace frames on the pipeline clock like a real camera", TRUE,
                             GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        object, PROP_PAINTING_TIME,
        g_param_spec_uint64("painting-time", "Painting time",
                            "Processor time (ns) spent painting and compressing frames, which a real camera does in hardware",
                            0, G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(element, "Kestrova test camera", "Source/Video",
                                          "A synthetic live camera with frame-numbered pictures",
                                          "Kestrova developers");
    gst::Caps caps = devicecaps::Camera();
    gst::Object<GstPadTemplate> templ(gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps.get()),
                                      gst::Adopt);
    gst_element_class_add_pad_template(element, templ.get());
    gst_type_mark_as_plugin_api(KX_TYPE_CAMERA_MODE, GstPluginAPIFlags(0));
    gst_type_mark_as_plugin_api(KX_TYPE_CAMERA_SCENE, GstPluginAPIFlags(0));

    element->change_state = ChangeState;
    base->start = Start;
    base->stop = Stop;
    base->set_caps = SetCaps;
    base->query = Query;
    base->unlock = Unlock;
    base->unlock_stop = UnlockStop;
    push->create = Create;
}

static void kx_camera_src_init(KxCameraSrc* self)
{
    self->state = new KxCameraState();
    GstBaseSrc* base = GST_BASE_SRC(self);
    gst_base_src_set_live(base, TRUE);
    gst_base_src_set_format(base, GST_FORMAT_TIME);
}
