#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; quiet when nothing is missing.
# Extra groups by environment: VESKAR_WITH_XVFB=1 (a virtual display), VESKAR_WITH_SANITIZERS=1 (clang
# with its sanitizer runtimes), VESKAR_WITH_PACKAGING=1 (what builds and checks the Debian
# package).
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev libssl-dev libzip-dev
  poppler-utils qpdf
  fonts-noto-cjk qt6-translations-l10n
  desktop-file-utils appstream
)
if [ "${VESKAR_WITH_XVFB:-0}" = 1 ]; then packages+=(xvfb xauth); fi
if [ "${VESKAR_WITH_SANITIZERS:-0}" = 1 ]; then packages+=(clang libclang-rt-dev llvm); fi
if [ "${VESKAR_WITH_PACKAGING:-0}" = 1 ]; then packages+=(dpkg-dev file lintian bash-completion); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
