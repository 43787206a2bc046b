#!/bin/sh
# Requests per second through the machine server's cloud forwarder next to requests per second
# straight to the fake cloud, same run, same machine. Usage: bench/forward.sh [build folder]
set -eu
BUILD=${1:-build}
DUR=${DUR:-5}
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'exec 3>&- 4>&-; rm -rf "$tmp"' EXIT

mkfifo "$tmp/cloud.in" "$tmp/corvane.in"
"$BUILD/tests/fake_cloud" <"$tmp/cloud.in" >"$tmp/cloud.out" &
exec 3>"$tmp/cloud.in"
until [ -s "$tmp/cloud.out" ]; do sleep 0.05; done
cloud=$(head -1 "$tmp/cloud.out")

CORVANE_PORT=0 HOME="$tmp" CORVANE_CLOUD="$cloud" "$BUILD/server/corvane" serve \
  <"$tmp/corvane.in" >"$tmp/corvane.out" 2>"$tmp/corvane.err" &
exec 4>"$tmp/corvane.in"
until [ -s "$tmp/corvane.out" ]; do sleep 0.05; done
machine=$(head -1 "$tmp/corvane.out")

# Two loads: 16 connections saturate both cores (the forwarded path then shares them among
# wrk, the server and the cloud); one connection measures the added latency of one hop.
rate() { wrk -t"$2" -c"$3" -d"${DUR}s" "$1/api/echo/bench" | awk '/Requests\/sec/ {print $2}'; }
for load in "2 16" "1 1"; do
  set -- $load
  direct=$(rate "$cloud" "$1" "$2")
  forwarded=$(rate "$machine" "$1" "$2")
  echo "$2 connection(s): direct $direct requests/s, through the forwarder $forwarded requests/s"
  awk -v f="$forwarded" -v d="$direct" 'BEGIN { printf "  ratio forwarded/direct: %.2f (goal >= 0.5)\n", f / d }'
done
