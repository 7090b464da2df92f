#!/usr/bin/env bash
# Builds kavuno and its screen saver, Vistrelle (both are installed by the README's install
# step), and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target kavuno Vistrelle
exec ./build/default/bin/kavuno "$@"
