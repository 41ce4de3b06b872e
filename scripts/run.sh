#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Kestrova with the desktop's own
# cameras and microphones (V4L2, PipeWire, PulseAudio, ALSA). Only when the
# machine has no camera or no audio input are the synthetic test devices made
# available.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF

# A camera (V4L2, or a PipeWire camera node) and an audio input; the monitors
# of outputs that sound servers list as sources are no inputs.
has_devices() {
  timeout 20 gst-device-monitor-1.0 Video/Source Audio/Source 2>/dev/null | awk '
    function emit() { if (cls == "Video/Source") v = 1; if (cls == "Audio/Source" && !mon) a = 1 }
    /^Device found:/ { if (cls != "") emit(); cls = ""; mon = 0; next }
    /^\tclass : / { cls = $3 }
    /device\.class = monitor/ { mon = 1 }
    END { if (cls != "") emit(); exit !(v && a) }'
}
if ! has_devices; then
  echo "No camera or no audio input found: using the synthetic test devices."
  export GST_PLUGIN_PATH="$root/build/plugins${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
fi
exec "$root/build/kestrova"
