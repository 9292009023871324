#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing when all are present.
set -euo pipefail
# qt6-translations-l10n: the toolkit's own catalogues (qt_fr, qt_de, ...), so its dialog buttons follow the
# system language.
# libqt6sql6-sqlite: the SQLite driver of Qt SQL, which holds the library index.
# libjpeg62-turbo-dev: the mosaic's JPEG is compressed band by band with libjpeg-turbo itself.
pkgs=(cmake g++ make qt6-base-dev libqt6sql6-sqlite libjpeg62-turbo-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
    # The Debian package (cpack -G DEB computes its dependencies with dpkg-shlibdeps, which needs file)
    # and the validators of the installed tree and the package; hicolor-icon-theme describes the icon
    # theme the icons go into.
    dpkg-dev file desktop-file-utils appstream lintian mandoc groff-base hicolor-icon-theme
    # The use limits are met by a minimum-cost flow (header-only graph library).
    liblemon-dev
    # SQLite's own header and library, to set it up before the toolkit's driver opens the index.
    libsqlite3-dev
    # The web page's test opens it in a real browser, headless; the zoomable page's test drives it
    # over its debugging protocol from Python.
    chromium python3 python3-websocket
    # resources/artwork/make-artwork.sh finds the toolkit through it.
    pkg-config
    # The window tests measure texts against their widgets: the font Debian's desktops default to.
    fonts-dejavu-core
    # The lossless mosaic writers; the tests read their files back with tiffinfo and ImageMagick.
    libtiff-dev libpng-dev zlib1g-dev libtiff-tools imagemagick)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm fetches the page viewer at build time. Node.js from elsewhere than Debian brings its own npm
# (and conflicts with Debian's package), so the package is asked for only when no npm is there.
command -v npm >/dev/null || missing+=(npm)
(( ${#missing[@]} )) || exit 0
echo "installing: ${missing[*]}"
run=()
[[ $(id -u) -eq 0 ]] || run=(sudo)
"${run[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
