#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the window. Its settings live in the
# user's data folder, as for the menu entry, never in the source tree; --settings-dir FOLDER names
# another one.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target tesra
for argument in "$@"; do
    case $argument in
    --settings-dir | --settings-dir=* | --user-settings) exec ./build/app/tesra "$@" ;;
    esac
done
exec ./build/app/tesra --user-settings "$@"
