#!/bin/sh
# Runs a Windows program of the build under wine64, in a wine prefix of the
# build tree's own (made on first use, once, however many tests start at
# the same time). The prefix's server is kept running for 30 s after its
# last program ends, so that tests starting one after another never meet
# a server that is shutting down. Usage: wine-run.sh PREFIX PROGRAM [ARG...]
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver64 || command -v wineserver || echo /usr/lib/wine/wineserver64)
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    [ -f "$prefix/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
  ) 9>"$prefix.lock"
fi
# Starts the server, or leaves the one running (which then says so).
"$server" -p30 >/dev/null 2>&1 || true
exec "$wine" "$@"
