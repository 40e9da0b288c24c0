#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each of them on Qt's offscreen platform, the
# arguments given to every Google Benchmark program (a filter, a minimum time, ...).
# bench_start, a whole start of the editor timed from outside, is given the large file that
# bench_editor_speed writes. Every benchmark runs; the exit status is non-zero when one failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DEDIT_ORVEL_BENCH=ON -DEDIT_ORVEL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  if [ "$name" = bench_start ]; then
    file=$scratch/large.qcf
    if "$build/bench/bench_editor_speed" --write-file="$file" && [ -s "$file" ]; then
      "$b" "$file" || failed+=("$name")
    else
      echo "bench_start: could not write its file" >&2
      failed+=("$name")
    fi
  else
    "$b" "$@" || failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
