#!/usr/bin/env bash
# Sets everything up when needed (packages, configure, build) and runs every test.
# Usage: scripts/test.sh [preset]   (default preset: dev)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/setup.sh "$preset"
ctest --preset "$preset"
