#!/usr/bin/env bash
# Checks the installed kxrtools package (after `apt-get install ./kxrtools_*.deb`), from the
# installed files only: what the package holds, that every library the programs link comes
# from a package it depends on, the service's user, then `kxr --version` and
# `kxr monitor --count 1` against a virtual board served by the installed `kxr board`.
# Settings and ports live in a temporary folder; nothing of this machine's user is touched.
set -euo pipefail

fail() {
  echo "check_installed: $*" >&2
  exit 1
}

version="$(dpkg-query -W -f='${Version}' kxrtools 2>/dev/null)" || fail "kxrtools is not installed"
echo "kxrtools $version installed"

for f in /usr/bin/kxr /usr/bin/kxrtools \
  /usr/share/man/man1/kxr.1.gz /usr/share/man/man1/kxrtools.1.gz \
  /lib/systemd/system/kxr-monitor@.service /etc/kxrtools/monitor.conf.example \
  /usr/share/applications/kxrtools.desktop \
  /usr/share/icons/hicolor/48x48/apps/kxrtools.png \
  /usr/share/icons/hicolor/256x256/apps/kxrtools.png \
  /usr/share/doc/kxrtools/copyright /usr/share/doc/kxrtools/README.md; do
  [ -s "$f" ] || fail "$f is missing or empty"
done
for page in kxr kxrtools; do
  gzip -t "/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a valid gzip file"
done
for bin in /usr/bin/kxr /usr/bin/kxrtools; do
  file -b "$bin" | grep -q ', stripped' || fail "$bin is not stripped"
done

# Each library a program links must come from a package named in Depends, else the
# package installs on a machine that cannot run it.
depends="$(dpkg-query -W -f='${Depends}' kxrtools | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')"
for bin in /usr/bin/kxr /usr/bin/kxrtools; do
  while read -r lib; do
    path="$(ldd "$bin" | awk -v l="$lib" '$1 == l { print $3 }')"
    [ -n "$path" ] && [ -e "$path" ] || fail "$bin: $lib is not found"
    # dpkg knows a library by the path its package put it at: /lib/... or the real file.
    owner="$({ dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null; } | head -n1)"
    [ -n "$owner" ] || fail "$bin: no package holds $path"
    owner="${owner%%:*}"
    grep -qx "$owner" <<<"$depends" || fail "$bin links $lib of $owner, which Depends lacks"
  done < <(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }')
done
echo "every linked library comes from a dependency: $(tr '\n' ' ' <<<"$depends")"

id kxrtools >/dev/null 2>&1 || fail "the service user kxrtools does not exist"
id -nG kxrtools | tr ' ' '\n' | grep -qx dialout || fail "kxrtools is not in the group dialout"
if command -v systemd-analyze >/dev/null; then
  # The instance as an administrator enables it; `man kxr(1)` is only checked when man exists.
  verify="$(systemd-analyze verify kxr-monitor@ttyUSB0.service 2>&1)" || fail "systemd-analyze verify: $verify"
  if grep -v "Command 'man kxr(1)' failed" <<<"$verify" | grep -q .; then
    fail "systemd-analyze verify: $verify"
  fi
  echo "kxr-monitor@ttyUSB0.service verifies"
fi

/usr/bin/kxr --version | grep -q "^kxr $version " || fail "kxr --version does not say $version"
QT_QPA_PLATFORM=offscreen /usr/bin/kxrtools --version 2>/dev/null | grep -q "^kxrtools $version " ||
  fail "kxrtools --version does not say $version"
echo "kxr and kxrtools start and say $version"

work="$(mktemp -d)"
board_pid=""
cleanup() {
  if [ -n "$board_pid" ]; then
    kill "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config" KXR_PORT_DIR="$work/ports"
/usr/bin/kxr board --cells 8 --sensors 3 --port-dir "$KXR_PORT_DIR" >"$work/board.out" </dev/null &
board_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/board.out" ] && break
  kill -0 "$board_pid" 2>/dev/null || fail "kxr board ended: $(cat "$work/board.out")"
  sleep 0.05
done
read -r port device <"$work/board.out" || fail "kxr board printed no port"
echo "virtual board on $port ($device)"

status=0
timeout 30 /usr/bin/kxr monitor --port "$port" --count 1 --json --log "$work/pack.xls" \
  >"$work/pass.json" || status=$?
[ "$status" -eq 0 ] || fail "kxr monitor --count 1 exited with $status: $(cat "$work/pass.json")"
grep -q '"fresh": {"basic": true, "cells": true' "$work/pass.json" ||
  fail "kxr monitor did not read the board: $(cat "$work/pass.json")"
[ "$(wc -l <"$work/pack.xls")" -eq 2 ] || fail "the data log does not hold a header and one row"
echo "kxr monitor --count 1: $(cut -c1-120 "$work/pass.json")..."
echo "check_installed: all passed"
