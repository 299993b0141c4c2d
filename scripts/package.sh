#!/usr/bin/env bash
# Builds the Debian package into build-release/: a Release build with the distribution's hardening
# flags (dpkg-buildflags) for the prefix /usr, packaged with `cpack -G DEB`. Extra arguments go to
# CMake (CI adds -DVESKAR_WERROR=ON). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
VESKAR_WITH_PACKAGING=1 scripts/deps.sh
dir=build-release
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVESKAR_BUILD_TESTS=OFF -DVESKAR_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir"
rm -f "$dir"/veskar_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/veskar_*.deb
