#!/usr/bin/env bash
# Builds the Debian package into build-release/: a Release build with every hardening flag of the
# distribution (dpkg-buildflags with hardening=+all: PIE, bindnow, ...) for the prefix /usr,
# packaged with `cpack -G DEB` together with its -dbgsym package of debug symbols. Extra arguments
# go to CMake (CI adds -DVESKAR_WERROR=ON). Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
VESKAR_WITH_PACKAGING=1 scripts/deps.sh
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
dir=build-release
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Paths relative to the checkout in the compiler cache: another clone reuses what one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVESKAR_BUILD_TESTS=OFF -DVESKAR_BUILD_BENCH=OFF "${launcher[@]}" "$@" >/dev/null
cmake --build "$dir"
rm -f "$dir"/veskar_*.deb "$dir"/veskar-dbgsym_*.ddeb
(cd "$dir" && cpack -G DEB >/dev/null)

# CPack (3.25) writes the debug-symbols package's md5sums with its own staging paths and gives it no
# documentation; as Debian's own -dbgsym packages do, its documentation folder is a link to the
# program's, and the md5sums list the files it holds.
ddeb=$(ls "$dir"/veskar-dbgsym_*.ddeb)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -R "$ddeb" "$unpacked/root"
mkdir -p "$unpacked/root/usr/share/doc"
ln -s veskar "$unpacked/root/usr/share/doc/veskar-dbgsym"
(cd "$unpacked/root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$unpacked/root" "$ddeb" >/dev/null
ls "$dir"/veskar_*.deb
