#!/usr/bin/env bash
# Sets everything up and runs all the tests: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, and the ThreadSanitizer build of the core and MQTT tests.
# Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
# Tests never touch the user's settings, ports directory or data (backups).
export XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_DATA_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"' EXIT

echo "== normal build"
bash scripts/build.sh default
ctest --preset default -j2

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh asan
ctest --preset asan -j2

echo "== ThreadSanitizer (core and MQTT tests)"
export TSAN_OPTIONS=halt_on_error=1
bash scripts/build.sh tsan
ctest --preset tsan
