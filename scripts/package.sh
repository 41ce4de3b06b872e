#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package of Kestrova into build-package/ and prints the
# path of its debug symbols' package (kestrova-dbgsym_*.ddeb), then its own.
#   scripts/package.sh
# Install it with:  sudo apt-get install ./build-package/kestrova_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" >&2
out="$root/build-package"
rm -f "$out"/kestrova_*.deb "$out"/kestrova-dbgsym_*.ddeb
# With debug information, which the package keeps apart in kestrova-dbgsym.
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_TESTS=OFF -DKESTROVA_WERROR=ON >/dev/null
cmake --build "$out" -j"$(nproc)" --target kestrova kestrova-manual-pages kestrova-changelog >&2
(cd "$out" && cpack -G DEB >/dev/null)

# The debug symbols' package as Debian's own are: CMake 3.25 writes its
# md5sums with the build folder's paths and the symbols' file executable,
# and gives it no documentation folder (Debian's point to the package's).
ddeb=$(ls "$out"/kestrova-dbgsym_*.ddeb)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -R "$ddeb" "$tree"
find "$tree/usr/lib/debug" -type f -name '*.debug' -exec chmod 0644 {} +
mkdir -p "$tree/usr/share/doc"
ln -s kestrova "$tree/usr/share/doc/kestrova-dbgsym"
(cd "$tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
dpkg-deb --root-owner-group -Zxz -b "$tree" "$ddeb" >/dev/null
ls "$ddeb" "$out"/kestrova_*.deb
