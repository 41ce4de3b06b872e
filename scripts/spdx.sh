#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The licence's SPDX line in the header comment of every source file that git
# tracks: C++ (.cpp, .h), CMake (CMakeLists.txt, .cmake), shell (.sh, and
# files that start with a shell's #! line), Python (.py) and Qt style sheets
# (.qss).
#   scripts/spdx.sh --check   lists the files without it, and fails if any
#   scripts/spdx.sh --add     adds it to each of them: as the first line, or
#                             after the #! line
set -euo pipefail
cd "$(dirname "$0")/.."
line='SPDX-License-Identifier: GPL-3.0-or-later'

# The comment that carries the line in a file, or nothing for a file that is
# not source.
comment_of() {
  case "$1" in
    *.cpp|*.h) echo "// $line" ;;
    *.qss) echo "/* $line */" ;;
    CMakeLists.txt|*/CMakeLists.txt|*.cmake|*.sh|*.py) echo "# $line" ;;
    *) if head -c 2 "$1" | grep -q '^#!' && head -1 "$1" | grep -Eq '(ba|da)?sh|python'; then echo "# $line"; fi ;;
  esac
}

# Whether the line is in the file's header (its first lines).
carries() { head -5 "$1" | grep -qF "$line"; }

mode=${1:-}
[[ "$mode" == --check || "$mode" == --add ]] || { echo "usage: $0 --check|--add" >&2; exit 2; }
missing=0
while IFS= read -r -d '' file; do
  [[ -f "$file" ]] || continue
  comment=$(comment_of "$file")
  [[ -n "$comment" ]] || continue
  carries "$file" && continue
  if [[ "$mode" == --check ]]; then
    echo "no SPDX line: $file"
    missing=$((missing + 1))
  elif head -c 2 "$file" | grep -q '^#!'; then
    sed -i "1a $comment" "$file"
  else
    sed -i "1i $comment" "$file"
  fi
done < <(git ls-files -z)
if [[ "$mode" == --check ]]; then
  echo "$missing tracked source files without the SPDX line"
  [[ $missing -eq 0 ]]
fi
