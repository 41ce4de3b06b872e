// SPDX-License-Identifier: GPL-3.0-or-later
#include "testdevices/DeviceProvider.h"

#include "media/gst/GstPtr.h"
#include "testdevices/CameraSrc.h"
#include "testdevices/DeviceCaps.h"
#include "testdevices/WebcamCaps.h"

#include <string>

namespace {

// Turns a constant table into GStreamer devices and, on request, into configured source elements.
// Probing walks the table, leaves out the fault rows unless an environment variable enables them,
// and gives each new device its caps, its properties and a pointer to its row. Creating an element
// later reads that same row for the factory name and settings, so what a device advertises and how
// its element is set up come from one place. Rows and webcam records are static constants, which
// is why plain pointers to them stay valid.
enum class CapsKind { Camera, H264Camera, Microphone, AnyRawVideo, Webcam };

// A replayed USB webcam: what GStreamer's v4l2 device provider reports for
// it (the udev-probed properties of gstv4l2deviceprovider.c in 1.22) and how
// its kestrovawebcamsrc behaves.
struct Webcam {
    const char* card;  // the driver's card name (v4l2.device.card)
    const char* caps;  // webcamcaps fixture
    // Kept without the /dev/ prefix because the sysfs path ends in the bare node name too.
    const char* node;  // "video0": /dev/video0
    // Goes into the bus path, the sysfs path and the bus info, so two webcams need different ports
    // to look like separate devices.
    int usbPort;       // port on the xHCI root hub 0000:00:14.0
    const char* vendorId;
    const char* vendorName;
    const char* productId;
    const char* serial;
    // Passed to the element only; the caps and properties of the listed device do not reveal it.
    bool busy;
};

const Webcam kC920 = {"HD Pro Webcam C920", webcamcaps::kHdProWebcamC920, "video0", 2, "046d", "Logitech, Inc.",
                     "082d", "046d_HD_Pro_Webcam_C920_2E6B5E4F", false};
const Webcam kC525 = {"HD Webcam C525", webcamcaps::kHdWebcamC525, "video2", 3, "046d", "Logitech, Inc.",
                     "0826", "046d_HD_Webcam_C525_8A3F1B70", false};
// A second C920, one that another program streams from.
const Webcam kBusyC920 = {"HD Pro Webcam C920", webcamcaps::kHdProWebcamC920, "video4", 4, "046d",
                         "Logitech, Inc.", "082d", "046d_HD_Pro_Webcam_C920_71C0D9A2", true};

// One row per device. A row whose caps kind is Webcam must have a webcam record, because MakeCaps
// dereferences it unchecked.
struct DeviceEntry {
    const char* displayName;
    const char* deviceClass;
    // Published as "kestrova.device"; rows without a webcam record also get it as their path, for
    // example "kestrova:camera".
    const char* id;
    const char* factory;
    // Values from 0 up are written to the element's "mode" property; -1 leaves that property
    // untouched.
    int cameraMode;  // KxCameraMode for kestrovacamsrc, -1 otherwise
    CapsKind caps;
    // Rows with true are listed only while FaultsEnabled() holds.
    bool fault;
    const Webcam* webcam;  // the replayed webcam, or nullptr
    bool muted = false;    // a kestrovamicsrc that sends silence
};

// Row order is listing order. With faults off, the first two rows are all that is listed; with
// faults on, all eleven are. The first row also serves as the default for a device that has no row
// assigned yet.
constexpr DeviceEntry kDevices[] = {
    {"Kestrova Test Camera", "Video/Source", "camera", "kestrovacamsrc", KX_CAMERA_MODE_NORMAL, CapsKind::Camera,
     false, nullptr},
    {"Kestrova Test Microphone", "Audio/Source", "microphone", "kestrovamicsrc", -1, CapsKind::Microphone, false,
     nullptr},
    {"Kestrova Busy Camera", "Video/Source", "busy-camera", "kestrovacamsrc", KX_CAMERA_MODE_BUSY,
     CapsKind::Camera, true, nullptr},
    {"Kestrova H.264 Camera", "Video/Source", "h264-camera", "kestrovah264src", -1, CapsKind::H264Camera, true,
     nullptr},
    {"Kestrova Pinless Device", "Video/Source", "pinless", "kestrovapinless", -1, CapsKind::AnyRawVideo, true,
     nullptr},
    {"Kestrova Unplugged Camera", "Video/Source", "unplugged-camera", "kestrovacamsrc", KX_CAMERA_MODE_UNPLUGGED,
     CapsKind::Camera, true, nullptr},
    {"Kestrova Low Light Camera", "Video/Source", "low-light-camera", "kestrovacamsrc", KX_CAMERA_MODE_LOW_LIGHT,
     CapsKind::Camera, true, nullptr},
    {"Kestrova Muted Microphone", "Audio/Source", "muted-microphone", "kestrovamicsrc", -1, CapsKind::Microphone, true,
     nullptr, true},
    {"HD Pro Webcam C920", "Video/Source", "webcam-c920", "kestrovawebcamsrc", -1, CapsKind::Webcam, true, &kC920},
    {"HD Webcam C525", "Video/Source", "webcam-c525", "kestrovawebcamsrc", -1, CapsKind::Webcam, true, &kC525},
    {"HD Pro Webcam C920 (busy)", "Video/Source", "webcam-c920-busy", "kestrovawebcamsrc", -1, CapsKind::Webcam,
     true, &kBusyC920},
};

gst::Caps MakeCaps(const DeviceEntry& entry)
{
    switch (entry.caps) {
    case CapsKind::Camera:
        return devicecaps::Camera();
    case CapsKind::H264Camera:
        return devicecaps::H264Camera();
    case CapsKind::Microphone:
        return devicecaps::Microphone();
    case CapsKind::Webcam:
        // The fixture is caps text, parsed anew on each call, both for the listed device and again
        // for its element.
        return gst::Caps(gst_caps_from_string(entry.webcam->caps), gst::Adopt);
    case CapsKind::AnyRawVideo:
        break;
    }
    return devicecaps::AnyRawVideo();
}

std::string DevicePath(const Webcam& webcam)
{
    return std::string("/dev/") + webcam.node;
}

// The properties the v4l2 provider gives a udev-probed UVC camera, in its
// order, plus the plugin's own "kestrova.device".
gst::Structure WebcamProperties(const DeviceEntry& entry)
{
    const Webcam& w = *entry.webcam;
    const std::string port = std::to_string(w.usbPort);
    const std::string busPath = "pci-0000:00:14.0-usb-0:" + port + ":1.0";
    // For port 2 and node video0 this gives
    // /sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/video4linux/video0.
    const std::string sysfs = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + port + "/1-" + port
                              + ":1.0/video4linux/" + w.node;
    const std::string busInfo = "usb-0000:00:14.0-" + port;
    const std::string path = DevicePath(w);
    // A Debian 12 kernel (6.1.76) as VIDIOC_QUERYCAP reports it; a UVC
    // capture node's capabilities (with metadata capture on the device) and
    // its own device caps.
    constexpr guint kVersion = (6u << 16) | (1u << 8) | 76u;
    constexpr guint kCapabilities = 0x84a00001;
    constexpr guint kDeviceCaps = 0x04200001;
    // String fields are copied into the structure, so the c_str() pointers need to live only until
    // this call returns. The closing nullptr ends the argument list.
    return gst::Structure(gst_structure_new("v4l2deviceprovider",
                                            "udev-probed", G_TYPE_BOOLEAN, TRUE,
                                            "device.bus_path", G_TYPE_STRING, busPath.c_str(),
                                            "sysfs.path", G_TYPE_STRING, sysfs.c_str(),
                                            "device.bus", G_TYPE_STRING, "usb",
                                            "device.subsystem", G_TYPE_STRING, "video4linux",
                                            "device.vendor.id", G_TYPE_STRING, w.vendorId,
                                            "device.vendor.name", G_TYPE_STRING, w.vendorName,
                                            "device.product.id", G_TYPE_STRING, w.productId,
                                            "device.product.name", G_TYPE_STRING, w.card,
                                            "device.serial", G_TYPE_STRING, w.serial,
                                            "device.capabilities", G_TYPE_STRING, ":capture:",
                                            "device.api", G_TYPE_STRING, "v4l2",
                                            "device.path", G_TYPE_STRING, path.c_str(),
                                            "v4l2.device.driver", G_TYPE_STRING, "uvcvideo",
                                            "v4l2.device.card", G_TYPE_STRING, w.card,
                                            "v4l2.device.bus_info", G_TYPE_STRING, busInfo.c_str(),
                                            "v4l2.device.version", G_TYPE_UINT, kVersion,
                                            "v4l2.device.capabilities", G_TYPE_UINT, kCapabilities,
                                            "v4l2.device.device_caps", G_TYPE_UINT, kDeviceCaps,
                                            "kestrova.device", G_TYPE_STRING, entry.id, nullptr));
}

bool FaultsEnabled()
{
    // g_strcmp0 accepts null, so an unset variable counts as off, as does any text other than
    // exactly "1", such as "true".
    return g_strcmp0(g_getenv(kKxTestFaultsVariable), "1") == 0;
}

}  // namespace

// ---- the device ----------------------------------------------------------

struct KxTestDevice {
    // Must stay the first member: GObject casts between the device and its parent rely on both
    // starting at the same address.
    GstDevice parent;
    const DeviceEntry* entry;  // static table entry, never freed
};

struct KxTestDeviceClass {
    GstDeviceClass parent_class;
};

// Also declares the class and instance init functions, which is why they can be defined further
// down.
G_DEFINE_TYPE(KxTestDevice, kx_test_device, GST_TYPE_DEVICE)

namespace {

GstElement* CreateElement(GstDevice* device, const gchar* name)
{
    const DeviceEntry* entry = reinterpret_cast<KxTestDevice*>(device)->entry;
    // Handed to the caller still floating, as gst_device_create_element()
    // promises; nothing here keeps a reference.
    GstElement* element = gst_element_factory_make(entry->factory, name);
    // The factory call returns null when the element cannot be made; each setting is then skipped
    // and the null goes back to the caller.
    if (element && entry->cameraMode >= 0)
        g_object_set(element, "mode", entry->cameraMode, nullptr);
    if (element && entry->muted)
        g_object_set(element, "mute", TRUE, nullptr);
    if (element && entry->webcam) {
        const gst::Caps caps = MakeCaps(*entry);
        // The temporary path string lives until the end of this full statement, so its c_str() is
        // valid throughout the g_object_set call.
        g_object_set(element, "caps", caps.get(), "device", DevicePath(*entry->webcam).c_str(), "busy",
                     entry->webcam->busy ? TRUE : FALSE, nullptr);
    }
    return element;
}

// A new floating device for the table entry.
GstDevice* NewDevice(const DeviceEntry& entry)
{
    // Used only for rows without a webcam record; a replayed webcam reports its /dev path instead.
    const std::string path = std::string("kestrova:") + entry.id;
    gst::Structure props = entry.webcam ? WebcamProperties(entry)
                                        : gst::Structure(gst_structure_new("kestrova-device", "kestrova.device",
                                                                           G_TYPE_STRING, entry.id, "device.path",
                                                                           G_TYPE_STRING, path.c_str(), nullptr));
    gst::Caps caps = MakeCaps(entry);
    // These four are construct-only properties of GstDevice, so they have to be given here and
    // cannot be set afterwards. The local handles still own caps and props and free them on
    // return.
    auto* device = static_cast<KxTestDevice*>(g_object_new(KX_TYPE_TEST_DEVICE, "display-name", entry.displayName,
                                                            "device-class", entry.deviceClass, "caps", caps.get(),
                                                            "properties", props.get(), nullptr));
    // Replaces the default row set by instance init; without this line each device would create
    // the first row's camera. The reference must be to an element of kDevices, not to a copy,
    // because its address outlives this call.
    device->entry = &entry;
    return GST_DEVICE(device);
}

}  // namespace

static void kx_test_device_class_init(KxTestDeviceClass* klass)
{
    // gst_device_create_element() reaches CreateElement through this slot.
    GST_DEVICE_CLASS(klass)->create_element = CreateElement;
}

static void kx_test_device_init(KxTestDevice* self)
{
    // Runs inside g_object_new, before NewDevice assigns the real row, so entry is never null when
    // CreateElement dereferences it.
    self->entry = &kDevices[0];
}

// ---- the provider --------------------------------------------------------

struct KxTestDeviceProvider {
    // No state of its own: each probe rebuilds the list from the table.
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
    // Read once per probe, so one list is consistent in itself, and a changed variable takes
    // effect at the next probe.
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
    // The start and stop slots stay unset, so the provider offers probing but no monitoring for
    // devices that come and go.
    provider->probe = Probe;
    // The static variant keeps the string pointers without copying, so the arguments must be
    // literals or otherwise live as long as the class.
    gst_device_provider_class_set_static_metadata(provider, "Kestrova test device provider", "Source/Video/Audio",
                                                  "Lists the synthetic test camera and microphone",
                                                  "Kestrova developers");
}

// Empty because there is nothing to set up, but G_DEFINE_TYPE refers to it, so it has to exist.
static void kx_test_device_provider_init(KxTestDeviceProvider*)
{
}
