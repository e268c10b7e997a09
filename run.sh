#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts Tonwick from the development layout.
# Arguments are passed to the program (for example --log-console --log-level=debug).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps
if [ ! -f build-release/build.ninja ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C build-release tonwick
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display found; starting the headless environment (Xvfb and PulseAudio)"
  exec tools/headless run build-release/src/app/tonwick "$@"
fi
exec build-release/src/app/tonwick "$@"
