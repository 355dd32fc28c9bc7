#!/usr/bin/env bash
# Builds the library and the board generator, then writes a synthetic board:
# its learn set, the online panel image and the ground truth.
#   scripts/example.sh [output folder] [seed]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/example-out}"
seed="${2:-1}"
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "${JOBS:-$(nproc)}" --target orvalis_gen orvalis4learn
"$root/build/tools/orvalis_gen" --seed "$seed" --out "$out"
echo "learn set: $out/learnset  panel: $out/panel.png  truth: $out/truth.json"
