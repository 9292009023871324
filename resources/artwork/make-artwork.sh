#!/usr/bin/env bash
# Redraws the pictures of the resource bundle and the icon theme's icons into resources/. Run by
# hand after changing drawartwork.cpp (it needs qt6-svg-dev); the build uses the committed files
# and never runs this.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# The desktop entry's id, which names the theme icons: the one the top-level CMakeLists.txt sets.
app_id="$(sed -n 's/^set(TESRA_APP_ID \([^)]*\))/\1/p' "$here/../../CMakeLists.txt")"
[[ -n $app_id ]] || { echo "TESRA_APP_ID not found in CMakeLists.txt" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -fPIC -DTESRA_APP_ID="\"$app_id\"" -o "$tmp/drawartwork" "$here/drawartwork.cpp" \
    $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
QT_QPA_PLATFORM=offscreen "$tmp/drawartwork" "$here/.."
