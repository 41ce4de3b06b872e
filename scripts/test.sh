#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs the whole test suite headless.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON
cd "$root/build"
ctest --output-on-failure -j2 "$@"
