#!/usr/bin/env bash
# Builds the library and the probe, then runs the probe: with no arguments it
# prints its demonstration table; arguments are passed on to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SCALBF_BUILD_DIR:-$root/build/demo}
source "$root/scripts/lib/packages.sh"
ensure_packages "${demo_packages[@]}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target scalbf-probe -j "$(nproc)" >/dev/null
exec "$build/tools/probe/scalbf-probe" "$@"
