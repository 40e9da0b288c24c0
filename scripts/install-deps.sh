#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need; only what is missing.
set -euo pipefail
packages=(
  cmake g++ make pkg-config git
  qt6-base-dev qt6-svg-dev libqt6svg6
  libqcustomplot-dev libqcustomplot2.1-qt6
  libeigen3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgl-dev
  xvfb xauth
  # A fixed-width font for the editor's columns, the previews and the transcripts.
  fonts-dejavu-core
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
