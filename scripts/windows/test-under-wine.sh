#!/usr/bin/env bash
# Runs the test executables of a Windows cross build under Wine, headless, and prints one line per
# test (PASS, FAIL or NOT RUN with its reason), then the counts. Exits 1 when a test that runs fails.
#   scripts/windows/test-under-wine.sh BUILD-DIR PREFIX
# QtTest's log goes to a file per test (build-dir/wine-test-logs/): without a console window Wine
# sends a program's plain log to OutputDebugString.
set -uo pipefail
build=$(cd "${1:?usage: test-under-wine.sh BUILD-DIR PREFIX}" && pwd)
prefix=${2:?usage: test-under-wine.sh BUILD-DIR PREFIX}
triple=x86_64-w64-mingw32

# Tests that cannot run under Wine, and why. They are listed in the results, never dropped silently.
declare -A not_under_wine=(
  [test_extract_pdf]="not built: the toolchain's Qt has no PDF writer to make the test's documents"
)

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "Wine (wine64) is not installed: the Windows tests were NOT run (apt-get install wine64)." >&2
  exit 0
fi

# A Wine configuration of its own, kept between runs (creating one takes a while), never the user's.
export WINEPREFIX=${VESKAR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/veskar/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH=/usr/lib/wine:$PATH
mkdir -p "$WINEPREFIX"
unset DISPLAY WAYLAND_DISPLAY
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1  # no display
# Wine hands the program no QT_* variables; WINEQT_x arrives as QT_x.
export WINEQT_QPA_PLATFORM=offscreen
# The offscreen platform on Windows reads fonts from a folder of files: give it the host's CJK fonts.
export WINEQT_QPA_FONTDIR=${VESKAR_WINE_FONTDIR:-'Z:\usr\share\fonts\opentype\noto'}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
gcc_dir=$(dirname "$("/usr/bin/$triple-g++-posix" -print-libgcc-file-name)")
export WINEPATH="$(winpath "$prefix/bin");$(winpath "$gcc_dir");$(winpath "/usr/$triple/lib")"
export WINEQT_PLUGIN_PATH=$(winpath "$prefix/plugins")

logs=$build/wine-test-logs
rm -rf "$logs"; mkdir -p "$logs"
cd "$build/tests" || exit 1
passed=() failed=() skipped=()
printf '%-40s %-8s %s\n' test result details
for name in "${!not_under_wine[@]}"; do
  [ -f "$name.exe" ] && continue
  skipped+=("$name"); printf '%-40s %-8s %s\n' "$name" "NOT RUN" "${not_under_wine[$name]}"
done
for exe in test_*.exe; do
  name=${exe%.exe}
  if [ -n "${not_under_wine[$name]:-}" ]; then
    skipped+=("$name"); printf '%-40s %-8s %s\n' "$name" "NOT RUN" "${not_under_wine[$name]}"; continue
  fi
  log=$logs/$name.txt
  timeout 900 "$wine" "./$exe" -o "$(winpath "$log"),txt" >"$logs/$name.out" 2>&1
  rc=$?
  totals=$(grep -a '^Totals' "$log" 2>/dev/null | cut -d, -f1-3)
  if [ "$rc" = 0 ]; then
    passed+=("$name"); printf '%-40s %-8s %s\n' "$name" PASS "$totals"
  else
    failed+=("$name"); printf '%-40s %-8s %s\n' "$name" FAIL "exit $rc; $totals"
    grep -a '^FAIL!' "$log" 2>/dev/null | head -5 | sed 's/^/    /'
  fi
done
echo
echo "Under Wine: ${#passed[@]} passed, ${#failed[@]} failed, ${#skipped[@]} not run (logs: $logs)"
[ ${#failed[@]} -eq 0 ]
