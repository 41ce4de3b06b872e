// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin "kestrovatest" (libgstkestrovatest.so): the synthetic capture
// devices. Found through GST_PLUGIN_PATH; registers the device provider and
// the elements behind its devices (rank NONE, so nothing picks them
// automatically, but gst-launch can name them).

// GST_PLUGIN_DEFINE names the source package through this macro.
#define PACKAGE "kestrova"

#include "testdevices/CameraSrc.h"
#include "testdevices/DeviceProvider.h"
#include "testdevices/H264CameraSrc.h"
#include "testdevices/MicSrc.h"
#include "testdevices/PinlessSrc.h"
#include "testdevices/WebcamSrc.h"

#include <gst/gst.h>

namespace {

gboolean PluginInit(GstPlugin* plugin)
{
    return gst_element_register(plugin, "kestrovacamsrc", GST_RANK_NONE, KX_TYPE_CAMERA_SRC)
           && gst_element_register(plugin, "kestrovawebcamsrc", GST_RANK_NONE, KX_TYPE_WEBCAM_SRC)
           && gst_element_register(plugin, "kestrovah264src", GST_RANK_NONE, KX_TYPE_H264_CAMERA_SRC)
           && gst_element_register(plugin, "kestrovapinless", GST_RANK_NONE, KX_TYPE_PINLESS_SRC)
           && gst_element_register(plugin, "kestrovamicsrc", GST_RANK_NONE, KX_TYPE_MIC_SRC)
           && gst_device_provider_register(plugin, "kestrovatestdeviceprovider", GST_RANK_PRIMARY,
                                           KX_TYPE_TEST_DEVICE_PROVIDER);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kestrovatest,
                  "Synthetic capture devices for testing Kestrova", PluginInit, "0.1", "unknown", "Kestrova",
                  "https://kestrova.invalid/")
