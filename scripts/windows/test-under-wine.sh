#!/usr/bin/env bash
# Runs the test executables of a Windows cross build under Wine, headless, and prints one line per
# test (PASS, FAIL, KNOWN or NOT RUN, with what the test skipped and why), then the counts.
#   scripts/windows/test-under-wine.sh BUILD-DIR PREFIX
# Exits 1 when a test fails that is not listed below as failing under Wine for a known reason.
# QtTest's log goes to a file per test (build-dir/wine-test-logs/): without a console window Wine
# sends a program's plain log to OutputDebugString. VESKAR_WINE_TEST_TIMEOUT (seconds, default 180)
# ends a test that hangs (the slowest take about a minute).
set -uo pipefail
build=$(cd "${1:?usage: test-under-wine.sh BUILD-DIR PREFIX}" && pwd)
prefix=${2:?usage: test-under-wine.sh BUILD-DIR PREFIX}
triple=x86_64-w64-mingw32
timeout_s=${VESKAR_WINE_TEST_TIMEOUT:-180}

# Tests that cannot run under Wine, and why. They are listed in the results, never dropped silently.
declare -A not_under_wine=(
  [test_extract_pdf]="not built: the toolchain's Qt has no PDF writer to make the test's documents"
)

# Tests that fail under Wine and, so far, nowhere else, with what is known of why. They are run and
# reported (KNOWN) every time, loudly; their failure does not fail the run. A test that passes again
# is reported so, to be taken off this list.
declare -A known_under_wine=(
  [test_result_list]="crashes (access violation in ntdll's heap) when a drop makes the window scan a folder on its worker thread; not seen on Linux nor under the sanitizers: to be tried on Windows itself"
  [test_library_panel]="hangs where the window scans a folder on its worker thread under the progress dialog, as test_result_list crashes"
  [test_window_follows_disk]="crashes (access violation in ntdll) while the window follows the disk on its thread; Wine's change events are unreliable besides (see test_disk_follow's skips)"
)

wine=$(command -v wine64 || true)
[ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
if [ -z "$wine" ]; then
  echo "************************************************************************" >&2
  echo "* Wine (wine64) is not installed: the Windows tests were NOT RUN." >&2
  echo "* (apt-get install wine64)" >&2
  echo "************************************************************************" >&2
  exit 0
fi

# A Wine configuration of its own, kept between runs (creating one takes a while), never the user's.
export WINEPREFIX=${VESKAR_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/veskar/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH=/usr/lib/wine:$PATH
mkdir -p "$WINEPREFIX"
unset DISPLAY WAYLAND_DISPLAY
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1  # no display
# Wine hands the program no QT_* variables; WINEQT_x arrives as QT_x. The screen is a desk's, as
# on Linux (the offscreen platform's own 800x600 is less than the window is made for); the path
# has no drive letter, whose colon would end the platform's arguments, and lies on the drive of
# the working folder, Z:.
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEQT_QPA_PLATFORM="offscreen:configfile=$root/tests/support/screen_desk.json"
# The offscreen platform on Windows reads fonts from a folder of files: give it the host's CJK fonts.
export WINEQT_QPA_FONTDIR=${VESKAR_WINE_FONTDIR:-'Z:\usr\share\fonts\opentype\noto'}
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
gcc_dir=$(dirname "$("/usr/bin/$triple-g++-posix" -print-libgcc-file-name)")
export WINEPATH="$(winpath "$prefix/bin");$(winpath "$gcc_dir");$(winpath "/usr/$triple/lib")"
export WINEQT_PLUGIN_PATH=$(winpath "$prefix/plugins")

logs=$build/wine-test-logs
rm -rf "$logs"; mkdir -p "$logs"
cd "$build/tests" || exit 1
passed=() failed=() known=() skipped=()
started=$SECONDS
printf '%-32s %-8s %6s  %s\n' test result seconds details
for name in "${!not_under_wine[@]}"; do
  [ -f "$name.exe" ] && continue
  skipped+=("$name"); printf '%-32s %-8s %6s  %s\n' "$name" "NOT RUN" - "${not_under_wine[$name]}"
done
for exe in test_*.exe; do
  name=${exe%.exe}
  if [ -n "${not_under_wine[$name]:-}" ]; then
    skipped+=("$name"); printf '%-32s %-8s %6s  %s\n' "$name" "NOT RUN" - "${not_under_wine[$name]}"; continue
  fi
  log=$logs/$name.txt
  t0=$SECONDS
  # A crash under Wine can leave the process hanging in its crash handler: the timeout ends it.
  timeout -s KILL "$timeout_s" "$wine" "./$exe" -o "$(winpath "$log"),txt" >"$logs/$name.out" 2>&1
  rc=$?
  seconds=$((SECONDS - t0))
  totals=$(grep -a '^Totals' "$log" 2>/dev/null | cut -d, -f1-3)
  if [ "$rc" = 137 ]; then
    if grep -aq '^\*\*\*\*\*\*\*\*\* Finished testing' "$log" 2>/dev/null; then
      totals="finished, then hung at its exit until ended after ${timeout_s} s; $totals"
    else
      totals="ended after ${timeout_s} s; $totals"
    fi
  fi
  if [ "$rc" = 0 ]; then
    passed+=("$name"); printf '%-32s %-8s %6s  %s\n' "$name" PASS "$seconds" "$totals"
    [ -n "${known_under_wine[$name]:-}" ] && echo "    passes now: take it off the known failures"
  elif [ -n "${known_under_wine[$name]:-}" ]; then
    known+=("$name"); printf '%-32s %-8s %6s  %s\n' "$name" KNOWN "$seconds" "exit $rc; $totals"
    echo "    known under Wine: ${known_under_wine[$name]}"
  else
    failed+=("$name"); printf '%-32s %-8s %6s  %s\n' "$name" FAIL "$seconds" "exit $rc; $totals"
    grep -a '^FAIL!' "$log" 2>/dev/null | head -5 | sed 's/^/    /'
  fi
  # What a test skipped, with its reason, is listed too.
  grep -a '^SKIP' "$log" 2>/dev/null | sed 's/^/    /'
done
echo
echo "Under Wine: ${#passed[@]} passed, ${#failed[@]} failed, ${#known[@]} known failing, ${#skipped[@]} not run" \
     "in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s (logs: $logs)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED under Wine: ${failed[*]}" >&2
  exit 1
fi
