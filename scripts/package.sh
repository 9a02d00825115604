#!/usr/bin/env bash
# Builds the Debian package kxrtools_<version>_<arch>.deb from the normal build (preset
# "default", build/, stripped by CPack), checks it with lintian (its findings are shown, none
# fails the script) and prints the package's path as the last line.
# usage: bash scripts/package.sh [BUILD_DIR]    then: sudo apt-get install -y <path>
# BUILD_DIR: package a build folder of your own as it is (kxr and kxrtools built in it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${1:-build}"
if [ $# -eq 0 ]; then
  bash scripts/build.sh default
elif [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package: $build is not a configured build folder" >&2
  exit 2
fi

out="$build/packages"
rm -f "$out"/kxrtools_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$out"
debs=("$out"/kxrtools_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: expected one kxrtools_*.deb in $out" >&2
  exit 1
fi
deb="$(realpath "${debs[0]}")"

echo "== lintian"
lintian --display-info --fail-on none "$deb" || {
  echo "package: lintian could not check $deb" >&2
  exit 1
}
echo "== lintian done"
echo "$deb"
