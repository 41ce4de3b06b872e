#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages Kestrova needs that are missing.
#   install-deps.sh          build and run
#   install-deps.sh --tests  also what the tests and the benchmark use
set -euo pipefail

packages=(
  # build, and the Debian package (dpkg-shlibdeps reads the program with file)
  build-essential cmake pkg-config file
  qt6-base-dev qt6-base-dev-tools libqt6xml6
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libturbojpeg0-dev
  libavcodec-dev libavutil-dev
  # run (packaging/runtime-dependencies): capture sources, decoders,
  # converters, the WMA encoder, the ASF muxer, Japanese glyphs, Qt's own
  # dialogs in Japanese, the window's icon, the windows on Wayland
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-pipewire
  fonts-ipafont-gothic qt6-translations-l10n libqt6svg6 qt6-wayland
  # the device listing of scripts/run.sh
  gstreamer1.0-tools
)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libbenchmark-dev ffmpeg xvfb xauth)
  # GStreamer's reader of the recordings (asfdemux).
  packages+=(gstreamer1.0-plugins-ugly)
  # A Wayland compositor of the tests' own (weston, headless), and man for
  # the manual pages.
  packages+=(weston man-db)
  # More readers of the recordings (tests/capture/FileFidelityTest.cpp): a
  # third player, mediainfo, ffmpeg's demuxer as a library, and mutagen,
  # which tags a recording in place.
  packages+=(vlc-bin vlc-plugin-base mediainfo libavformat-dev python3-mutagen)
  # The desktop's checkers of the installed menu entry and metainfo.
  packages+=(desktop-file-utils appstream)
  # A private PipeWire session with camera and microphone nodes
  # (tests/support/PipeWireSession.h): the daemons, pw-cli, the session bus
  # they need, and libpipewire's headers for the node publisher.
  packages+=(pipewire pipewire-bin pipewire-pulse wireplumber libspa-0.2-modules
             dbus-daemon dbus-session-bus-common libpipewire-0.3-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
