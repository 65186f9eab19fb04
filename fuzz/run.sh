#!/usr/bin/env bash
# Runs the built job fuzzer for SECONDS on a copy of fuzz/corpus and fails on
# any finding; builds nothing. The fuzzer is taken from BUILD_DIR (default
# build/fuzz, the "fuzz" preset's). A finding's input is kept in the
# directory that the failure message names.
#   fuzz/run.sh SECONDS [BUILD_DIR]
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
build=${2:-$here/../build/fuzz}
fuzzer=$build/fuzz/rowdecode_job_fuzzer
if [[ ! -x $fuzzer ]]; then
  echo "no fuzzer at $fuzzer: build it first (cmake --preset fuzz && cmake --build --preset fuzz)" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/rowdecode-fuzz.XXXXXX")
mkdir "$work/corpus" "$work/findings"
cp "$here"/corpus/* "$work/corpus/"

# An input that runs for more than 10 s counts as a finding (a hang). The
# value profile rewards inputs that bring a compared index nearer to its
# bound, which finds the edges of the views much sooner. 6144 bytes hold
# the header and full arrays.
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=6144 -use_value_profile=1 -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
if ((status != 0)) || compgen -G "$work/findings/*" >/dev/null; then
  tail -n 60 "$work/log"
  echo "fuzz: FINDING (exit $status); inputs and log kept in $work" >&2
  exit 1
fi
echo "fuzz: ${runs:-?} executions in ${seconds} s, ${rate:-?} executions per second, no finding"
rm -rf "$work"
