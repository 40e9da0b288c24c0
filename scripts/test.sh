#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, with the project's warnings as errors.
#   SANITIZE=1 bash scripts/test.sh   builds in build-asan/ (or $BUILD_DIR) with the address and
#                                     undefined-behaviour sanitizers, and runs every test there
#   BUILD_TYPE=Release bash scripts/test.sh   any CMake build type (RelWithDebInfo by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
options=(-DEDIT_ORVEL_WERROR=ON)
if [ "${SANITIZE:-0}" = 1 ]; then
  build=${BUILD_DIR:-$root/build-asan}
  options+=(-DEDIT_ORVEL_SANITIZE=ON)
  # An undefined-behaviour finding fails the test that meets it, as a memory error does.
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
else
  build=${BUILD_DIR:-$root/build}
  options+=(-DEDIT_ORVEL_SANITIZE=OFF)
fi
BUILD_DIR=$build bash "$root/scripts/build.sh" "${options[@]}"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
