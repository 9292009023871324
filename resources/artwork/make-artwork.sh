#!/usr/bin/env bash
# Redraws the pictures of the resource bundle into resources/. Run by hand after changing
# drawartwork.cpp; the build uses the committed files and never runs this.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -fPIC -o "$tmp/drawartwork" "$here/drawartwork.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/drawartwork" "$here/.."
