#!/usr/bin/env bash
# Builds the Debian package of Kestrova into build-package/ and prints its path.
#   scripts/package.sh
# Install it with:  sudo apt-get install ./build-package/kestrova_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
out="$root/build-package"
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_WERROR=ON >/dev/null
cmake --build "$out" -j"$(nproc)" --target kestrova
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/kestrova_*.deb
