#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor on the given files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
exec "$build/src/app/edit_orvel" "$@"
