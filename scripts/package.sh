#!/usr/bin/env bash
# Builds the Debian package: a release build without tests in build-package/, then
# `cpack -G DEB`. The package lands in dist/; install it with
#   sudo apt-get install ./dist/tarvik_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DTARVIK_TESTS=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
mkdir -p dist
rm -f dist/tarvik_*.deb
(cd build-package && cpack -G DEB -B "$PWD/../dist" >/dev/null)
rm -rf dist/_CPack_Packages
ls dist/tarvik_*.deb
