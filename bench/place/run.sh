#!/bin/sh
# A local place served by corvane next to the same folder served by nginx, same run:
#   1. GET of a 1 KiB file, keep-alive, 50 connections: corvane's requests/s over nginx's;
#   2. the JSON listing of a folder of 10,000 files over `ls -l` of that folder;
#   3. PUT of a 1 KiB file (atomic write with fsync), one connection: latency.
# Usage: bench/place/run.sh [build folder]   (DUR=seconds per wrk run, default 10)
set -eu
BUILD=${1:-build}
DUR=${DUR:-10}
for tool in wrk nginx git; do
  command -v $tool >/dev/null || [ -x /usr/sbin/$tool ] || { echo "$tool is not installed" >&2; exit 1; }
done
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
tmp=$(mktemp -d)
trap 'exec 4>&- 2>/dev/null; [ -f "$tmp/nginx.pid" ] && kill "$(cat "$tmp/nginx.pid")" 2>/dev/null; rm -rf "$tmp"' EXIT

# The place: a git working copy with one 1 KiB file and a folder of 10,000 small files.
place="$tmp/place"
mkdir -p "$place/many"
head -c 1024 /dev/urandom | base64 -w 64 | head -c 1024 >"$place/one.txt"
i=0
while [ $i -lt 10000 ]; do echo "$i" >"$place/many/f$i.txt"; i=$((i + 1)); done
git -C "$place" init -q -b main
git -C "$place" add -A
git -C "$place" -c user.name=b -c user.email=b@example.com commit -q -m files

mkfifo "$tmp/corvane.in"
CORVANE_PORT=0 HOME="$tmp" CORVANE_CLOUD=http://127.0.0.1:9 "$BUILD/server/corvane" serve \
  <"$tmp/corvane.in" >"$tmp/corvane.out" 2>"$tmp/corvane.err" &
exec 4>"$tmp/corvane.in"
until [ -s "$tmp/corvane.out" ]; do sleep 0.05; done
machine=$(head -1 "$tmp/corvane.out")
base=$(curl -s -X POST --data-binary "$place" "$machine/open")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$tmp/nginx.conf" <<CONF
worker_processes auto;
pid $tmp/nginx.pid;
error_log $tmp/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx-body;
  proxy_temp_path $tmp/nginx-proxy;
  fastcgi_temp_path $tmp/nginx-fastcgi;
  uwsgi_temp_path $tmp/nginx-uwsgi;
  scgi_temp_path $tmp/nginx-scgi;
  server { listen 127.0.0.1:$port; root $place; etag on; }
}
CONF
"$NGINX" -c "$tmp/nginx.conf" -p "$tmp"
until curl -s -o /dev/null "http://127.0.0.1:$port/one.txt"; do sleep 0.05; done

rate() { wrk -t2 -c50 -d"${DUR}s" "$1" | awk '/Requests\/sec/ {print $2}'; }
ours=$(rate "$base/one.txt")
theirs=$(rate "http://127.0.0.1:$port/one.txt")
echo "GET 1 KiB, 50 connections: corvane $ours requests/s, nginx $theirs requests/s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "  ratio corvane/nginx: %.2f (goal >= 0.6)\n", a / b }'

# Listing: mean time of one request (one connection, sequential) against `ls -l` of the folder.
mean_ms() { wrk -t1 -c1 -d"${DUR}s" "$@" | awk '/Latency/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v/=1000} else if (v ~ /ms$/) sub(/ms/,"",v); else if (v ~ /s$/) {sub(/s/,"",v); v*=1000}; print v}'; }
list=$(mean_ms -H "Accept: application/json" "$base/many/")
runs=20
start=$(date +%s%N)
i=0
while [ $i -lt $runs ]; do ls -l "$place/many" >/dev/null; i=$((i + 1)); done
ls=$(awk -v t=$(( $(date +%s%N) - start )) -v n=$runs 'BEGIN { printf "%.2f", t / n / 1e6 }')
echo "listing 10,000 files: corvane $list ms, ls -l $ls ms"
awk -v a="$list" -v b="$ls" 'BEGIN { printf "  ratio corvane/ls: %.2f (goal <= 3)\n", a / b }'

# PUT: the whole request, atomic write with fsync and rename included.
cat >"$tmp/put.lua" <<'LUA'
wrk.method = "PUT"
wrk.body = string.rep("p", 1024)
LUA
put=$(mean_ms -s "$tmp/put.lua" "$base/put.txt")
echo "PUT 1 KiB (fsync'd atomic write), one connection: mean $put ms"
