#!/usr/bin/env bash
# Renders resources/icons/src/*.svg into the PNG files beside them (needs Qt 6 Svg and g++).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -fPIC -o "$tmp/render_icons" "$here/render_icons.cpp" $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/render_icons" "$here"
