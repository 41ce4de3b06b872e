#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole test suite several times in a row while two busy loops hold the
# processor, as on a machine where other work runs. Stops at the first run
# that fails.
#   test-under-load.sh [runs]     default 5
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" -DKESTROVA_TESTS=ON -DKESTROVA_BENCH=ON

busy=()
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT

cd "$root/build"
for ((i = 1; i <= runs; i++)); do
  echo "== run $i of $runs, with two busy loops"
  ctest --output-on-failure -j2
done
echo "== $runs runs passed"
