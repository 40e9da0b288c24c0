#!/usr/bin/env bash
# Installs the build into a fresh prefix, then runs the installed editor and a resource
# check placed beside it, from an unrelated working folder.
set -euo pipefail
build=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# As the README installs it.
cmake --install "$build" --strip --prefix "$prefix" >/dev/null

for f in bin/edit_orvel share/edit_orvel/installed share/edit_orvel/templates/index.json \
         share/edit_orvel/resources/hints/ts-hints.txt share/applications/edit_orvel.desktop \
         share/icons/hicolor/48x48/apps/edit_orvel.png share/edit_orvel/resources/tools/edit_orvel_conv.dll; do
  [ -e "$prefix/$f" ] || { echo "FAILED: $f was not installed"; exit 1; }
done
# The installed program and library carry no debug information, whatever the build type.
for f in bin/edit_orvel share/edit_orvel/resources/tools/edit_orvel_conv.dll; do
  if readelf -S "$prefix/$f" | grep -q '\.debug_'; then
    echo "FAILED: $f was installed with its debug information"
    exit 1
  fi
done

mkdir -p "$work/elsewhere"
cd "$work/elsewhere"
printf 'Test file\n' > plain.qcf
export QT_QPA_PLATFORM=offscreen
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
cp "$check" "$prefix/bin/"
"$prefix/bin/$(basename "$check")" "$work/elsewhere/plain.qcf"

# The installed program itself starts and keeps running until it is stopped.
set +e
timeout 4 "$prefix/bin/edit_orvel" plain.qcf
status=$?
set -e
if [ "$status" -ne 124 ]; then
  echo "FAILED: the installed editor exited with status $status instead of running"
  exit 1
fi
echo "installed editor started"
