#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzes the repair of ASF files (fuzz/RepairFuzzer.cpp) for SECONDS (600 by
# default) with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   ./scripts/fuzz.sh [seconds]
#
# Builds the program's tests in build/ (the seed corpus is made from a short
# recording of the synthetic devices by the corpus test), the fuzz target
# with Debian's clang in build-fuzz/, then runs it over build-fuzz/corpus,
# which keeps what it finds for the next run. Findings (crash-*, leak-*,
# timeout-*, oom-*) land in build-fuzz/findings/. Needs clang and
# libclang-rt-14-dev, which it installs when they are missing; the normal
# build needs neither.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}

missing=()
command -v clang++ >/dev/null || missing+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
if ((${#missing[@]})); then
  sudo=$( ((EUID == 0)) || echo sudo)
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" -DKESTROVA_TESTS=ON
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/findings" "$out/seeds"
# The seeds: real recordings, cut and made small, and the crafted cases.
KESTROVA_FUZZ_CORPUS="$out/seeds" QT_QPA_PLATFORM=offscreen \
  "$root/build/tests/fuzz/test_fuzz" --gtest_filter='RepairFuzzTarget.*' >/dev/null

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_FUZZ=ON \
  -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF >/dev/null
cmake --build "$out" --target kestrova-fuzz-repair -j"$(nproc)"

cd "$out/findings"
"$out/fuzz/kestrova-fuzz-repair" -max_total_time="$seconds" -max_len=262144 -rss_limit_mb=2048 -timeout=20 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
