#!/bin/sh
# `plim notes.md` next to `curl` fetching the same URL, same run, one process per request:
#   1. plim from inside the place folder (the open call, then the read);
#   2. plim with PLIM_AT set (the read alone), which is what curl does too;
#   3. curl -s of the file's URL.
# Prints the mean time of each and the ratios to curl. Goal: plim at most 1.5 times curl.
# Usage: bench/cli/run.sh [build folder]   (N=runs of each, default 200)
set -eu
BUILD=${1:-build}
N=${N:-200}
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 1; }
BIN=$(cd "$(dirname "$BUILD/server/corvane")" && pwd)/corvane
tmp=$(mktemp -d)
trap 'exec 4>&- 2>/dev/null; rm -rf "$tmp"' EXIT

place="$tmp/place"
mkdir -p "$place" "$tmp/home"
printf '# Notes\n\nA short file, read again and again.\n' >"$place/notes.md"
git -C "$place" init -q -b main
git -C "$place" add -A
git -C "$place" -c user.name=b -c user.email=b@example.com commit -q -m notes

mkfifo "$tmp/corvane.in"
CORVANE_PORT=0 HOME="$tmp/home" CORVANE_CLOUD=http://127.0.0.1:9 "$BIN" serve \
  <"$tmp/corvane.in" >"$tmp/corvane.out" 2>"$tmp/corvane.err" &
exec 4>"$tmp/corvane.in"
until [ -s "$tmp/corvane.out" ]; do sleep 0.05; done
until [ -s "$tmp/home/Corvane/.machine" ]; do sleep 0.05; done
machine=$(head -1 "$tmp/corvane.out")
base=$(curl -s -X POST --data-binary "$place" "$machine/open")
url="$base/notes.md"

# Both must give the same bytes before anything is timed.
cd "$place"
[ "$(HOME="$tmp/home" "$BIN" plim notes.md)" = "$(curl -s -H 'Accept: application/json' "$url")" ] ||
  { echo "plim and curl disagree" >&2; exit 1; }

now() { date +%s%N; }
timed() {  # mean nanoseconds of N runs of the command
  start=$(now)
  i=0
  while [ $i -lt "$N" ]; do "$@" >/dev/null; i=$((i + 1)); done
  echo $(( ($(now) - start) / N ))
}
for warm in 1 2 3; do curl -s "$url" >/dev/null; HOME="$tmp/home" "$BIN" plim notes.md >/dev/null; done
curl_ns=$(timed curl -s -H 'Accept: application/json' "$url")
open_ns=$(export HOME="$tmp/home"; timed "$BIN" plim notes.md)
at_ns=$(export HOME="$tmp/home" PLIM_AT="$base"; timed "$BIN" plim notes.md)
curl2_ns=$(timed curl -s -H 'Accept: application/json' "$url")
curl_ns=$(( (curl_ns + curl2_ns) / 2 ))

awk -v c="$curl_ns" -v o="$open_ns" -v a="$at_ns" -v n="$N" 'BEGIN {
  printf "runs of each:             %d\n", n
  printf "curl -s URL:              %.2f ms\n", c / 1e6
  printf "plim notes.md (open+GET): %.2f ms  %.2fx curl\n", o / 1e6, o / c
  printf "plim notes.md (PLIM_AT):  %.2f ms  %.2fx curl\n", a / 1e6, a / c
  printf "goal: plim at most 1.50x curl\n"
}'
