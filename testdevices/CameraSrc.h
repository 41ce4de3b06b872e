// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrovacamsrc: the test camera, a live source that behaves like a USB
// webcam driver.
//
// - Formats: see DeviceCaps.h (YUY2 640x480 first; MJPG up to 1920x1080).
// - Picture: TestPicture (scrolling texture, noise patch, frame stamp and sync
//   mark as laid out in FrameStamp.h), or with the scene property a room as a
//   camera shows it (NaturalScene.h: frame stamps, no sync mark). Frame n's
//   picture depends only on n (and the caps, and for the test pattern on
//   whether n falls in a sync window). image/jpeg is the same picture
//   compressed per frame (4:2:2, quality 85).
// - Timing (LivePacer): frame n has PTS = running time when it was captured
//   (the first frame at the running time when streaming started, then +1/fps
//   each), DURATION = 1/fps, OFFSET = n, OFFSET_END = n + 1. A frame is
//   pushed when its capture interval is over, so frames come out in real time
//   and the LATENCY query answers live, min one frame (max one frame plus
//   a second). Nothing is produced while the pipeline is not PLAYING.
// - A consumer that stalls for more than a second loses frames the way a
//   driver queue overflows: the next frame is the latest complete one,
//   flagged DISCONT; its OFFSET and stamp jump, its PTS stays on the grid
//   (PTS = start + OFFSET/fps always holds).
// - Properties:
//     mode     normal | unplugged | busy | low-light (default normal)
//              unplugged: after 2.0 s of frames posts
//                RESOURCE/READ "Device was unplugged" and returns
//                GST_FLOW_ERROR from then on;
//              busy: the NULL->READY change fails with RESOURCE/BUSY
//                "Device 'Kestrova Busy Camera' is busy";
//              low-light: delivers at half the rate its caps say, as a
//                webcam in low light stretches its exposure: frame n at
//                start + 2n/fps, lasting 2/fps, numbered on without gaps
//                (taken when the caps are set).
//     scene    pattern | calm | noisy: the test pattern, or the room
//              without or with sensor noise. The default is named by the
//              environment variable KESTROVA_CAMERA_SCENE when the element
//              is made (so a program or a publisher started with it shows
//              the room), else the pattern.
//     is-live  TRUE (default) paces on the clock; FALSE produces frames as
//              fast as downstream takes them, PTS = n/fps (offline runs).
//     num-buffers (from GstBaseSrc) ends the stream with EOS.
// - After one of its own errors GstBaseSrc adds its generic "Internal data
//   stream error"; the device's error is always the first on the bus.
//
// Threads: properties from any thread; everything else on the element's
// streaming thread, as GstBaseSrc arranges.
//
// Subclasses (WebcamSrc.h) chain up to its GstBaseSrc methods, set_caps
// included, to get the picture and the pacing.

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>

G_BEGIN_DECLS

typedef enum {
    KX_CAMERA_SCENE_PATTERN,
    KX_CAMERA_SCENE_CALM,
    KX_CAMERA_SCENE_NOISY,
} KxCameraScene;

typedef enum {
    KX_CAMERA_MODE_NORMAL,
    KX_CAMERA_MODE_UNPLUGGED,
    KX_CAMERA_MODE_BUSY,
    KX_CAMERA_MODE_LOW_LIGHT,
} KxCameraMode;

GType kx_camera_mode_get_type(void);
GType kx_camera_scene_get_type(void);
GType kx_camera_src_get_type(void);

#define KX_TYPE_CAMERA_MODE (kx_camera_mode_get_type())
#define KX_TYPE_CAMERA_SCENE (kx_camera_scene_get_type())
#define KX_TYPE_CAMERA_SRC (kx_camera_src_get_type())

G_END_DECLS

// The element's state behind the GObject (CameraSrc.cpp).
struct KxCameraState;

struct KxCameraSrc {
    GstPushSrc parent;
    KxCameraState* state;  // owned: made in instance init, deleted in finalize
};

struct KxCameraSrcClass {
    GstPushSrcClass parent_class;
};

// Running time of frames after which the unplugged camera fails.
inline constexpr GstClockTime kKxUnplugAfter = 2 * GST_SECOND;
