// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of the devices GStreamer's providers report a device list shows:
// one row per source. Pure functions; any thread.
//
// The same source is often reported by two providers: a microphone on a
// PipeWire desktop by the PipeWire provider and, through pipewire-pulse, by
// the PulseAudio provider (both carry the node's object.serial); a camera by
// the PipeWire provider and by the V4L2 provider (the node's api.v4l2.path is
// the V4L2 device's device.path). One of them is kept, in the place of the
// first one reported:
//   cameras:      PipeWire, then V4L2, then any other provider;
//   microphones:  PulseAudio, then PipeWire, then any other provider.
// Playback monitors that sound servers present as sources
// (device.class=monitor) are no inputs and are left out.

#include "media/gst/GstPtr.h"
#include <vector>

enum class DeviceProvider { PipeWire, PulseAudio, V4l2, Alsa, Other };

// The provider that reported the device.
DeviceProvider ProviderOf(GstDevice* device);

// Whether two reports name the same source (a shared node serial or device
// path).
bool SameSource(GstDevice* a, GstDevice* b);

// The devices of one category as a list shows them, in the order given.
// video: the camera precedence above; otherwise the microphone precedence.
std::vector<gst::Device> OneRowPerSource(const std::vector<gst::Device>& devices, bool video);
