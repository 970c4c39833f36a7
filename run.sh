#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and starts the panel.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build/release --parallel "$(nproc)"
panel=build/release/kestal_server_gui/kestal_server_gui
if [ -x "$panel" ]; then
    exec "$panel" "$@"
fi
echo "The panel is not part of the tree yet. Built these libraries in build/release:"
find build/release -name 'lib*.a' -printf '  %P\n' | sort
