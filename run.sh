#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and starts the panel.
# The build puts the stand-in server beside the panel unless a real kestal_server_app
# has been put there (build/release/kestal_server_gui/kestal_server_app), which it keeps.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build/release --parallel "$(nproc)"
exec build/release/kestal_server_gui/kestal_server_gui "$@"
