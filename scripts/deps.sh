#!/bin/sh
# Installs the Debian packages that building and testing need, and nothing when they are
# all present already (so a second `make run` or `make test` costs no apt time).
set -eu
PKGS="build-essential cmake ninja-build pkg-config git ca-certificates curl
libboost-dev libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libssl-dev libzip-dev
libexpat1-dev libexpected-dev libgtest-dev libgmock-dev libbenchmark-dev
nginx-light wrk clang-format clang libclang-rt-14-dev sqlite3"
missing=""
for p in $PKGS; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
echo "installing:$missing" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
