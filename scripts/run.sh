#!/usr/bin/env bash
# Builds the library, the board generator and the host program, then runs the
# host's learning stages:
#   scripts/run.sh                          on a board generated into run-out/board
#   scripts/run.sh LEARNSET PANEL [OUT]     on a learn set folder and a panel image
# Result blobs go to OUT/blobs (default run-out/blobs) and to the learn set's
# result store. STAGES=N runs stages 1..N (default 1).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "${JOBS:-$(nproc)}" --target orvalis_gen learn_host

if [ $# -eq 0 ]; then
  out="$root/run-out"
  "$root/build/tools/orvalis_gen" --seed 1 --defects 0 --out "$out/board"
  learnset="$out/board/learnset"
  panel="$out/board/panel.png"
elif [ $# -ge 2 ]; then
  learnset="$1"
  panel="$2"
  out="${3:-$root/run-out}"
else
  echo "usage: $0 [LEARNSET PANEL [OUT]]" >&2
  exit 2
fi

exec "$root/build/examples/learn_host" --learnset "$learnset" --panel "$panel" --out "$out/blobs" \
  --stages "${STAGES:-1}"
