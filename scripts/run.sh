#!/usr/bin/env bash
# Installs what is missing, builds the editor (with its conversion library; the tests are
# scripts/test.sh's), and starts it on the given files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
BUILD_TARGETS=edit_orvel bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
exec "$build/src/app/edit_orvel" "$@"
