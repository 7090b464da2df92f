#!/usr/bin/env bash
# Builds kavuno and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target kavuno
exec ./build/default/bin/kavuno "$@"
