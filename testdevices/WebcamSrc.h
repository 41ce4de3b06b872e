// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrovawebcamsrc: a replayed USB webcam. A kestrovacamsrc (same test
// picture, JPEG compression, pacing, timestamps; see CameraSrc.h) that
// offers a real camera's formats and fails the way v4l2src fails on that
// camera.
//
// - caps     the camera's formats (WebcamCaps.h), set by the device that
//            makes the element. The src pad answers exactly these caps (or
//            their intersection with a filter, in their order) in every
//            state, as v4l2src does once it has opened the device. Without
//            them the pad answers the template: YUY2, image/jpeg and
//            H.264 of any size.
// - device   the device node the camera stands for ("/dev/video0"), named
//            in its errors as v4l2src names its device property.
// - busy     another program is streaming from the camera, as uvcvideo
//            sees it: opening (NULL->READY) and caps queries work, but
//            setting the format when streaming starts fails the way
//            v4l2src's S_FMT fails with EBUSY: RESOURCE/BUSY
//            "Device '<device>' is busy", debug "Call to S_FMT failed for
//            YUYV @ 640x480: Device or resource busy" (the negotiated
//            fourcc and size), then GstBaseSrc's not-negotiated stream
//            error.
//
// Every video/x-raw YUY2 and image/jpeg structure of the caps streams when
// negotiated (at the negotiated size and rate). H.264 structures are only
// listed: negotiating one posts CORE/NEGOTIATION "The replayed camera does
// not produce H.264" and streaming stops with not-negotiated.

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_webcam_src_get_type(void);
#define KX_TYPE_WEBCAM_SRC (kx_webcam_src_get_type())

G_END_DECLS
