#!/usr/bin/env bash
# Runs a built fuzzer for SECONDS on a copy of its seeds and fails on any
# finding; builds nothing. TARGET is "job", the job fuzzer seeded with
# fuzz/corpus, or "tiff", the TIFF fuzzer seeded with the files that its
# build wrote into BUILD_DIR/fuzz/tiff_corpus. The fuzzers are taken from
# BUILD_DIR (default build/fuzz, the "fuzz" preset's). A finding's input is
# kept in the directory that the failure message names.
#   fuzz/run.sh TARGET SECONDS [BUILD_DIR]
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 || ! $1 =~ ^(job|tiff)$ || ! $2 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 job|tiff SECONDS [BUILD_DIR]" >&2
  exit 2
fi
target=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
build=${3:-$here/../build/fuzz}
fuzzer=$build/fuzz/rowdecode_${target}_fuzzer
if [[ ! -x $fuzzer ]]; then
  echo "no fuzzer at $fuzzer: build it first (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 2
fi

# An input that runs for more than 10 s counts as a finding (a hang).
#  - job: the value profile rewards inputs that bring a compared index nearer
#    to its bound, which finds the edges of the views much sooner; 6144
#    bytes hold the header and full arrays.
#  - tiff: 16384 bytes hold a directory and a few strips or tiles of a page
#    that the fuzzer takes (it leaves larger pages alone).
if [[ $target == job ]]; then
  seeds=$here/corpus
  options=(-max_len=6144 -use_value_profile=1)
else
  seeds=$build/fuzz/tiff_corpus
  options=(-max_len=16384)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/rowdecode-fuzz.XXXXXX")
mkdir "$work/corpus" "$work/findings"
cp "$seeds"/* "$work/corpus/"

status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$fuzzer" -max_total_time="$seconds" -timeout=10 "${options[@]}" -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
if ((status != 0)) || compgen -G "$work/findings/*" >/dev/null; then
  tail -n 60 "$work/log"
  echo "fuzz $target: FINDING (exit $status); inputs and log kept in $work" >&2
  exit 1
fi
echo "fuzz $target: ${runs:-?} executions in ${seconds} s, ${rate:-?} executions per second," \
     "$(ls "$work/corpus" | wc -l) inputs in the corpus, no finding"
rm -rf "$work"
