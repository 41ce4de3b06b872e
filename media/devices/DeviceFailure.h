// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a capture device failed, in the user's words: "デバイスまたはリソースが
// 使用中です" for a device held by another program, "デバイスが見つかりません"
// for one that is gone, otherwise the phrase for the device's error
// (GErrorText.h). The device's own message goes to the log where the error
// is read. Pure functions; any thread.

#include <QString>
#include <gst/gst.h>

QString DeviceFailureReason(const GError* error);
// The reason given to a device that is no longer connected.
QString DeviceGoneReason();
