#!/usr/bin/env bash
# Checks the layer order of the includes, builds the system and runs every test.
#   scripts/test.sh            Release build and tests
#   scripts/test.sh --sanitize the same with AddressSanitizer and UBSan
#   scripts/test.sh --all      both (what CI runs)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
python3 "$root/scripts/check-layers.py" "$root"

jobs="${JOBS:-$(nproc)}"
# The tests run with an empty temp folder of their own; each test removes
# what it makes, so anything left there fails the run.
run_build() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
  local tmp rc=0 left
  tmp="$(mktemp -d)"
  (cd "$dir" && TMPDIR="$tmp" ctest --output-on-failure -j "$jobs" --timeout 900) || rc=$?
  left="$(ls -A "$tmp")"
  rm -rf "$tmp"
  if [ -n "$left" ]; then
    echo "tests left behind in the temp folder:" >&2
    echo "$left" >&2
    rc=1
  fi
  return "$rc"
}

# The host programs built on their own against the installed package (which
# also compiles every installed header alone), then run: learn_host on a
# generated board, draw_host drawing a result with the exported view. The
# exported interface is complete and installs.
check_install() (
  build="$1"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
  cmake -S "$root/examples" -B "$tmp/host" -DCMAKE_PREFIX_PATH="$tmp/prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$tmp/host" -j "$jobs" >/dev/null
  "$build/tools/orvalis_gen" --seed 3 --units 1 --columns 2 --rows 2 --defects 0 --out "$tmp/board" >/dev/null
  (cd "$tmp" && "$tmp/host/learn_host" --learnset board/learnset --panel board/panel.png --out blobs)
  "$tmp/host/draw_host" "$tmp/result.png"
  echo "installed package: hosts built and ran"
)

mode="${1:-}"
if [ -z "$mode" ] && [ "${CI:-}" = "true" ]; then mode="--all"; fi

case "$mode" in
  "")
    run_build "$root/build" -DCMAKE_BUILD_TYPE=Release
    check_install "$root/build"
    ;;
  --sanitize)  run_build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF ;;
  --all)
    run_build "$root/build" -DCMAKE_BUILD_TYPE=Release
    check_install "$root/build"
    ASAN_OPTIONS=detect_leaks=1 run_build "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_SANITIZE=ON -DORV_BUILD_BENCH=OFF
    ;;
  *) echo "usage: $0 [--sanitize|--all]" >&2; exit 2 ;;
esac
