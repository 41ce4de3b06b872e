// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// kestrovapinless: a "video source" element without a single pad, standing
// in for a broken capture driver that exposes no output. It changes state
// normally.

#include <gst/gst.h>

G_BEGIN_DECLS

GType kx_pinless_src_get_type(void);
#define KX_TYPE_PINLESS_SRC (kx_pinless_src_get_type())

G_END_DECLS
