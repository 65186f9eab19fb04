#!/bin/sh
# Runs a Windows program of the build under wine64, in a wine prefix of the
# build tree's own (made on first use, once, however many tests start at
# the same time). Usage: wine-run.sh PREFIX PROGRAM [ARG...]
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
