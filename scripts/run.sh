#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kestrova. When the machine has
# no camera or no audio input, the synthetic test devices are made available.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF

has_devices() {
  local listing
  listing=$(timeout 20 gst-device-monitor-1.0 Video/Source Audio/Source 2>/dev/null || true)
  grep -q "class : Video/Source" <<<"$listing" && grep -q "class : Audio/Source" <<<"$listing"
}
if ! has_devices; then
  echo "No camera or no audio input found: using the synthetic test devices."
  export GST_PLUGIN_PATH="$root/build/plugins${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
fi
exec "$root/build/kestrova"
