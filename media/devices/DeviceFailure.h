#pragma once
// Why a capture device failed, in the system's own words, for the messages
// the user reads: "Device or resource busy" for a device held by another
// program, "No such device" for one that is gone, otherwise the device's own
// message. Pure functions; any thread.

#include <QString>
#include <gst/gst.h>

QString DeviceFailureReason(const GError* error);
// The reason given to a device that is no longer connected.
QString DeviceGoneReason();
