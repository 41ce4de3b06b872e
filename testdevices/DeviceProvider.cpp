#include "testdevices/DeviceProvider.h"

#include "media/GstPtr.h"
#include "testdevices/CameraSrc.h"
#include "testdevices/DeviceCaps.h"

#include <string>

namespace {

enum class CapsKind { Camera, H264Camera, Microphone, AnyRawVideo };

struct DeviceEntry {
    const char* displayName;
    const char* deviceClass;
    const char* id;
    const char* factory;
    int cameraMode;  // KxCameraMode for kestrovacamsrc, -1 otherwise
    CapsKind caps;
    bool fault;
};

constexpr DeviceEntry kDevices[] = {
    {"Kestrova Test Camera", "Video/Source", "camera", "kestrovacamsrc", KX_CAMERA_MODE_NORMAL, CapsKind::Camera,
     false},
    {"Kestrova Test Microphone", "Audio/Source", "microphone", "kestrovamicsrc", -1, CapsKind::Microphone, false},
    {"Kestrova Busy Camera", "Video/Source", "busy-camera", "kestrovacamsrc", KX_CAMERA_MODE_BUSY,
     CapsKind::Camera, true},
    {"Kestrova H.264 Camera", "Video/Source", "h264-camera", "kestrovah264src", -1, CapsKind::H264Camera, true},
    {"Kestrova Pinless Device", "Video/Source", "pinless", "kestrovapinless", -1, CapsKind::AnyRawVideo, true},
    {"Kestrova Unplugged Camera", "Video/Source", "unplugged-camera", "kestrovacamsrc", KX_CAMERA_MODE_UNPLUGGED,
     CapsKind::Camera, true},
};

gst::Caps MakeCaps(CapsKind kind)
{
    switch (kind) {
    case CapsKind::Camera:
        return devicecaps::Camera();
    case CapsKind::H264Camera:
        return devicecaps::H264Camera();
    case CapsKind::Microphone:
        return devicecaps::Microphone();
    case CapsKind::AnyRawVideo:
        break;
    }
    return devicecaps::AnyRawVideo();
}

bool FaultsEnabled()
{
    return g_strcmp0(g_getenv(kKxTestFaultsVariable), "1") == 0;
}

}  // namespace

// ---- the device ----------------------------------------------------------

struct KxTestDevice {
    GstDevice parent;
    const DeviceEntry* entry;  // static table entry, never freed
};

struct KxTestDeviceClass {
    GstDeviceClass parent_class;
};

G_DEFINE_TYPE(KxTestDevice, kx_test_device, GST_TYPE_DEVICE)

namespace {

GstElement* CreateElement(GstDevice* device, const gchar* name)
{
    const DeviceEntry* entry = reinterpret_cast<KxTestDevice*>(device)->entry;
    // Handed to the caller still floating, as gst_device_create_element()
    // promises; nothing here keeps a reference.
    GstElement* element = gst_element_factory_make(entry->factory, name);
    if (element && entry->cameraMode >= 0)
        g_object_set(element, "mode", entry->cameraMode, nullptr);
    return element;
}

// A new floating device for the table entry.
GstDevice* NewDevice(const DeviceEntry& entry)
{
    const std::string path = std::string("kestrova:") + entry.id;
    gst::Structure props(gst_structure_new("kestrova-device", "kestrova.device", G_TYPE_STRING, entry.id,
                                           "device.path", G_TYPE_STRING, path.c_str(), nullptr));
    gst::Caps caps = MakeCaps(entry.caps);
    auto* device = static_cast<KxTestDevice*>(g_object_new(KX_TYPE_TEST_DEVICE, "display-name", entry.displayName,
                                                            "device-class", entry.deviceClass, "caps", caps.get(),
                                                            "properties", props.get(), nullptr));
    device->entry = &entry;
    return GST_DEVICE(device);
}

}  // namespace

static void kx_test_device_class_init(KxTestDeviceClass* klass)
{
    GST_DEVICE_CLASS(klass)->create_element = CreateElement;
}

static void kx_test_device_init(KxTestDevice* self)
{
    self->entry = &kDevices[0];
}

// ---- the provider --------------------------------------------------------

struct KxTestDeviceProvider {
    GstDeviceProvider parent;
};

struct KxTestDeviceProviderClass {
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(KxTestDeviceProvider, kx_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace {

// Returns floating devices in table order (transfer full list).
GList* Probe(GstDeviceProvider*)
{
    const bool faults = FaultsEnabled();
    GList* devices = nullptr;
    for (const DeviceEntry& entry : kDevices) {
        if (!entry.fault || faults)
            devices = g_list_append(devices, NewDevice(entry));
    }
    return devices;
}

}  // namespace

static void kx_test_device_provider_class_init(KxTestDeviceProviderClass* klass)
{
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = Probe;
    gst_device_provider_class_set_static_metadata(provider, "Kestrova test device provider", "Source/Video/Audio",
                                                  "Lists the synthetic test camera and microphone",
                                                  "Kestrova developers");
}

static void kx_test_device_provider_init(KxTestDeviceProvider*)
{
}
