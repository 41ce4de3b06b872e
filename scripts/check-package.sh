#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package in a fresh Debian 12 root: lintian finds no error
# and no warning in it; it installs without its Recommends; man kestrova
# shows its manual page; and the installed program records 3 s there from
# the synthetic devices under Xvfb, with a screenshot of each step and the
# packages whose files it had loaded.
#   scripts/check-package.sh FRESH_ROOT [SCREENSHOT_DIR]
# FRESH_ROOT: a bare Debian 12 root (../shared/tools/fresh-debian makes one);
# it is copied, never changed. Takes a few minutes (apt-get in the copy);
# not part of CI. Fails on any lintian error or warning.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:?usage: check-package.sh FRESH_ROOT [SCREENSHOT_DIR]}
shots=$(realpath -m "${2:-$root/build-package/screens}")
mkdir -p "$shots"

built=$("$root/scripts/package.sh")
deb=$(echo "$built" | tail -1)
ddeb=$(echo "$built" | head -1)
# The synthetic devices come from the test build, never from the package.
"$root/scripts/build.sh" >/dev/null
plugin="$root/build/plugins/libgstkestrovatest.so"

work=$(mktemp -d)
cleanup() {
  cp "$work"/screens/*.png "$work"/tmp/kestrova.log "$shots/" 2>/dev/null || true
  # Nothing started inside may outlive the check: it would keep the mounts.
  for p in /proc/[0-9]*; do
    if [[ "$(readlink "$p/root" 2>/dev/null)" == "$work" ]]; then kill -9 "${p#/proc/}" 2>/dev/null || true; fi
  done
  sleep 1
  for m in dev/pts dev sys proc; do umount "$work/$m" 2>/dev/null || umount -l "$work/$m" 2>/dev/null || true; done
  # The copy is removed only once nothing is mounted in it, and never across
  # a mount: /dev inside it is the machine's own.
  if grep -q " $work/" /proc/mounts; then
    echo "left $work in place: something is still mounted in it" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
cp -a "$base/." "$work/"
for m in proc sys dev dev/pts; do mount --bind "/$m" "$work/$m"; done
mkdir -p "$work/opt/kestrova-test" "$work/screens"
cp "$deb" "$work/tmp/"
# lintian takes the debug symbols' package by the name of a .deb.
cp "$ddeb" "$work/tmp/$(basename "${ddeb%.ddeb}").deb"
cp "$plugin" "$work/opt/kestrova-test/"

chroot "$work" /bin/bash -e <<'INSIDE'
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
echo "== lintian"
apt-get install -y -qq lintian >/dev/null
lintian --fail-on error,warning --display-info /tmp/kestrova_*.deb /tmp/kestrova-dbgsym_*.deb
echo "lintian: no error, no warning"
echo "== apt-get install --no-install-recommends ./kestrova_*.deb"
apt-get install -y -qq --no-install-recommends /tmp/kestrova_*.deb >/tmp/apt.log
tail -1 /tmp/apt.log
dpkg-deb -f /tmp/kestrova_*.deb Depends Recommends
echo "== man kestrova"
apt-get install -y -qq man-db >/dev/null
MANWIDTH=80 man kestrova 2>&1 | tee /tmp/man.txt | head -12
grep -q 'kestrova - record a camera and a microphone' /tmp/man.txt
# What the check itself needs: a display, a mouse, screenshots, a reader,
# and the synthetic devices' JPEG library.
apt-get install -y -qq --no-install-recommends xvfb xauth xdotool x11-apps imagemagick gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-ugly gstreamer1.0-tools libturbojpeg0 >/dev/null
echo "== installed: $(command -v kestrova), $(ls /usr/share/applications/org.kestrova.Kestrova.desktop)"
kestrova --version
export DISPLAY=:9 HOME=/root GST_PLUGIN_PATH=/opt/kestrova-test
Xvfb :9 -screen 0 1024x768x24 >/dev/null 2>&1 &
sleep 2
cd /root
QT_LOGGING_RULES="kestrova.*.info=true" kestrova >/tmp/kestrova.log 2>&1 &
program=$!
# Each click waits for the window it needs (bounded), not for a time.
shown() { timeout 60 xdotool search --sync --onlyvisible --name "$1" >/dev/null; sleep 1; }
shown '^Kestrova$'
import -window root /screens/1-main-window.png
xdotool mousemove 45 340 click 1
shown 'ビデオデバイスとメディアタイプの選択'
import -window root /screens/2-video-dialog.png
xdotool mousemove 60 30 click 1; sleep 1.5
xdotool mousemove 100 167 click 1; sleep 0.5
xdotool mousemove 378 274 click 1
shown 'オーディオデバイスとメディアの選択'
xdotool mousemove 60 33 click 1; sleep 1.5
xdotool mousemove 100 170 click 1; sleep 0.5
xdotool mousemove 392 274 click 1
shown '名前を付けて保存'
import -window root /screens/3-save-dialog.png
xdotool type "packaged.wmv"; xdotool key Return; sleep 3
import -window root /screens/4-recording.png
# The files the installed program has loaded while it records.
awk '$6 ~ /^\// { print $6 }' "/proc/$program/maps" | sort -u > /tmp/loaded.txt
xdotool mousemove 125 340 click 1; sleep 3
import -window root /screens/5-stopped.png
echo "== packages of the files it loaded"
while read -r f; do dpkg -S "$f" 2>/dev/null || dpkg -S "${f#/usr}" 2>/dev/null || true; done < /tmp/loaded.txt |
  sed 's/: .*//; s/, /\n/g' | sed 's/:.*//' | sort -u | tr '\n' ' '; echo
kill %2 %1 2>/dev/null || true
echo "== the recording"
ls -l /root/Videos/packaged.wmv
gst-discoverer-1.0 /root/Videos/packaged.wmv | grep -E "Duration|video|audio"
INSIDE
echo "screenshots: $shots"
