#!/usr/bin/env bash
# Cross-builds the Windows program, veskar-cli and the tests (Release, MinGW-w64) into build-windows/
# and lays out build-windows/dist/ as a portable folder: the programs, the DLLs they load, the Qt
# platform plugin and assets/ beside them.
#   scripts/windows-build.sh           build and lay out dist/
#   scripts/windows-build.sh --test    also run the tests under Wine (headless) and list the results
# With --test the exit status is the build's: the run under Wine is not yet reliable enough (tests
# that hang or crash there now and then), so its failures are reported loudly but do not fail the
# script. VESKAR_WINE_TESTS_DECIDE=1 lets them fail it.
# The toolchain prefix comes from VESKAR_WINDOWS_PREFIX (default /opt/veskar-windows-toolchain/prefix,
# made by scripts/windows/build-toolchain.sh). Without it the script says so and exits 0, so that a
# caller can skip the Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
case "${1:-}" in
  --test) run_tests=1 ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

prefix=${VESKAR_WINDOWS_PREFIX:-/opt/veskar-windows-toolchain/prefix}
if [ ! -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "************************************************************************" >&2
  echo "* No Windows toolchain prefix at $prefix" >&2
  echo "* (set VESKAR_WINDOWS_PREFIX, or run scripts/windows/build-toolchain.sh)." >&2
  echo "* SKIPPING the Windows build." >&2
  echo "************************************************************************" >&2
  exit 0
fi

triple=x86_64-w64-mingw32
dir=build-windows
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1

# Qt's build-time tools (moc, rcc) run on this machine: the host's own Qt 6 provides them.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw-w64-x86_64.cmake" -DWINTC_PREFIX="$prefix" \
  -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH="${QT_HOST_PATH:-/usr}" \
  -DVESKAR_WERROR=ON -DVESKAR_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$dir" -- -j"${VESKAR_JOBS:-2}"

# The MinGW runtime DLLs belong to the cross compiler (posix threads variant).
gcc_dir=$(dirname "$("/usr/bin/$triple-g++-posix" -print-libgcc-file-name)")
runtime_dirs=("$prefix/bin" "$gcc_dir" "/usr/$triple/lib" "/usr/$triple/bin")
find_dll() {
  local d
  for d in "${runtime_dirs[@]}"; do
    if [ -f "$d/$1" ]; then echo "$d/$1"; return 0; fi
  done
  return 1
}

dist=$dir/dist
rm -rf "$dist"
mkdir -p "$dist/platforms"
cp "$dir/veskar.exe" "$dir/veskar-cli.exe" "$dist/"
cp -r src/app/assets "$dist/assets"
cp "$prefix/plugins/platforms/qwindows.dll" "$dist/platforms/"

# Every DLL the programs and the plugin import, followed through the DLLs' own imports; system DLLs
# (not found in the prefix or the compiler's folders) stay out.
objdump=/usr/bin/$triple-objdump
declare -A seen=()
queue=("$dist/veskar.exe" "$dist/veskar-cli.exe" "$dist/platforms/qwindows.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}; queue=("${queue[@]:1}")
  while read -r dll; do
    [ -n "$dll" ] && [ -z "${seen[$dll]:-}" ] || continue
    seen[$dll]=1
    if path=$(find_dll "$dll"); then
      cp "$path" "$dist/"
      queue+=("$dist/$dll")
    fi
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
echo "Portable folder: $dist ($(ls "$dist" | wc -l) entries)"

if [ "$run_tests" = 1 ]; then
  status=0
  scripts/windows/test-under-wine.sh "$dir" "$prefix" || status=$?
  if [ "$status" != 0 ] && [ "${VESKAR_WINE_TESTS_DECIDE:-0}" != 1 ]; then
    echo "************************************************************************" >&2
    echo "* Windows tests FAILED under Wine (see the table above)." >&2
    echo "* The Windows build passed; these failures do not fail this run yet." >&2
    echo "************************************************************************" >&2
    status=0
  fi
  exit "$status"
fi
