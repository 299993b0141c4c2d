#!/usr/bin/env bash
# Installs what is missing, builds and runs the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/veskar
