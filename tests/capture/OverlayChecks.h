// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks of what the preview shows while it records (RecordingOverlay.h),
// shared by the tests with the synthetic devices and those through a
// PipeWire session.

#include "media/render/RecordingOverlay.h"
#include <QString>
#include <functional>
#include <gst/gst.h>

class TF_Main;

// The overlay on the main window's preview (null: none).
RecordingOverlay* Overlay(const TF_Main& w);
// The element, or the first one inside it, with the property; borrowed.
GstElement* ElementWithProperty(GstElement* element, const char* property);

// The loudest the meter showed while it was watched.
struct MeterWatch {
    int channels = 0;
    double holdDb = LevelMeterModel::kFloorDb;  // the peak hold
    double rmsDb = LevelMeterModel::kFloorDb;   // the RMS bar
    void Look(const TF_Main& w);
};
// Watches the meter while the preview shows 180 frames (6 s of beeps),
// calling `also` at each look; false when the preview stalled.
bool WatchMeter(const TF_Main& w, MeterWatch& meter, const std::function<void()>& also = {});
// The meter showed the beep at the level ffmpeg reads from the file: peak
// and RMS within 1 dB, and a bar for each of the file's channels.
void ExpectMeterAgreesWithFile(const MeterWatch& meter, const QString& path);

// The microphone (`device`) was just muted: the status log says so once its
// sound has stayed silent for 5 s, and not again while it stays silent;
// `unmute` then lets its sound through, and the log says that once.
void ExpectSilenceSaidOnceAndItsEnd(const TF_Main& w, const QString& device, const std::function<void()>& unmute);
