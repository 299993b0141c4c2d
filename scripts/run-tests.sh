#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (GUI tests run headless). Warnings are errors
# in the tests' build.
#   scripts/run-tests.sh              in build/ (RelWithDebInfo, the system compiler)
#   scripts/run-tests.sh --sanitize   in build-sanitize/ (clang, AddressSanitizer and
#                                     UndefinedBehaviorSanitizer; any finding fails its test)
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Paths relative to the checkout in the compiler cache, so that another clone of the same sources
# (a CI run's) reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
if [ "${1:-}" = --sanitize ]; then
  VESKAR_WITH_SANITIZERS=1 scripts/deps.sh
  dir=build-sanitize
  # -O1 keeps the instrumented tests quick; line tables are enough for the reports' stacks. The
  # benchmarks are built too (not run), so that all the code is known to compile cleanly with clang.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DVESKAR_SANITIZE=address,undefined \
    -DVESKAR_WERROR=ON -DVESKAR_BUILD_BENCH=ON "${launcher[@]}" >/dev/null
  cmake --build "$dir"
  export ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  scripts/deps.sh
  scripts/build.sh -DVESKAR_WERROR=ON "${launcher[@]}"
  dir=build
fi
cd "$dir"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 900
