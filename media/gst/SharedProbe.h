// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pad probe that shares an object with whoever installed it: the probe
// holds a reference to it, dropped when the probe goes away (removed, or the
// pad finalized), so the probe and the installer may let go in any order.

#include <gst/gst.h>
#include <memory>

namespace gst {

// Installs `callback` on `pad`; its user data is a std::shared_ptr<T>*, read
// with Shared<T>(data). Returns the probe's id.
template <typename T>
gulong AddSharedProbe(GstPad* pad, GstPadProbeType mask, GstPadProbeCallback callback,
                      const std::shared_ptr<T>& state)
{
    return gst_pad_add_probe(pad, mask, callback, new std::shared_ptr<T>(state),
                             [](gpointer p) { delete static_cast<std::shared_ptr<T>*>(p); });
}

// The object a probe installed by AddSharedProbe shares.
template <typename T>
T& Shared(gpointer data)
{
    return **static_cast<std::shared_ptr<T>*>(data);
}

}  // namespace gst
