// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrovah264src: a camera that offers nothing but H.264 (video/x-h264,
// byte-stream, au; see DeviceCaps.h) - no uncompressed or MJPG format. It is
// live and answers caps queries from READY on like a real driver, but it
// carries no usable data: once it runs, it posts STREAM/FORMAT "This camera's
// H.264 stream cannot be read" and stops with GST_FLOW_ERROR.

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_h264_camera_src_get_type(void);
#define KX_TYPE_H264_CAMERA_SRC (kx_h264_camera_src_get_type())

G_END_DECLS
