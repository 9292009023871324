#!/usr/bin/env bash
# The checks a distribution makes of an installed tree and of the package, one per CTest test:
#   validate.sh install BUILD_DIR PREFIX         installs the build into PREFIX (made anew)
#   validate.sh desktop-entry PREFIX APP_ID      desktop-file-validate
#   validate.sh appstream PREFIX APP_ID          appstreamcli validate-tree --no-net
#   validate.sh manual-pages PREFIX              mandoc -T lint and groff -ww
#   validate.sh package BUILD_DIR PREFIX OUT APP_ID
#                                                cpack -G DEB into OUT, then its fields and files
#   validate.sh lintian OUT                      lintian on the package made by "package"
# A validator that is not installed skips its test (status 77); scripts/install-deps.sh installs
# them all. Any error or warning fails.
set -euo pipefail

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

# The files a desktop installation consists of, relative to the prefix.
expected_files() {
    local id=$1
    echo bin/tesra
    echo bin/tesra-render
    echo "share/applications/$id.desktop"
    echo "share/metainfo/$id.metainfo.xml"
    for size in 16 24 32 48 64 128 256; do
        echo "share/icons/hicolor/${size}x${size}/apps/$id.png"
    done
    echo "share/icons/hicolor/scalable/apps/$id.svg"
    echo share/man/man1/tesra.1.gz
    echo share/man/man1/tesra-render.1.gz
    echo share/doc/tesra/copyright
    echo share/doc/tesra/changelog.gz
}

case "${1:-}" in
install)
    build=$2 prefix=$3
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    find "$prefix" -type f | sed "s|^$prefix/||" | sort
    ;;

desktop-entry)
    need desktop-file-validate
    prefix=$2 id=$3
    file="$prefix/share/applications/$id.desktop"
    [[ -f $file ]] || fail "$file is missing"
    out="$(desktop-file-validate "$file" 2>&1)" || fail "desktop-file-validate: $out"
    [[ -z $out ]] || fail "desktop-file-validate: $out"
    echo "desktop-file-validate: $file passes"
    ;;

appstream)
    need appstreamcli
    prefix=$2 id=$3
    [[ -f $prefix/share/metainfo/$id.metainfo.xml ]] || fail "the metainfo file is missing"
    # The tree, so that the launchable is checked against the installed desktop entry too.
    appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli found errors or warnings"
    ;;

manual-pages)
    need mandoc
    prefix=$2
    for page in tesra tesra-render; do
        file="$prefix/share/man/man1/$page.1.gz"
        [[ -f $file ]] || fail "$file is missing"
        out="$(mandoc -T lint -W warning "$file" 2>&1)" || fail "mandoc: $out"
        [[ -z $out ]] || fail "mandoc: $out"
        if command -v groff >/dev/null; then
            out="$(gzip -dc "$file" | groff -man -ww -z 2>&1)" || fail "groff: $out"
            [[ -z $out ]] || fail "groff: $out"
        fi
        echo "$page.1: no warning"
    done
    ;;

package)
    need cpack dpkg-deb
    build=$2 prefix=$3 out=$4 id=$5
    rm -rf "$out"
    mkdir -p "$out"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 \
        || { cat "$out/cpack.log"; fail "cpack failed"; }
    debs=("$out"/tesra_1.0_*.deb)
    [[ -f ${debs[0]} ]] || fail "no tesra_1.0_<arch>.deb in $out: $(ls "$out")"
    deb=${debs[0]}
    echo "package: $deb"

    [[ $(dpkg-deb -f "$deb" Package) == tesra ]] || fail "the package is not named tesra"
    [[ $(dpkg-deb -f "$deb" Version) == 1.0 ]] || fail "the version is not 1.0"
    [[ $(dpkg-deb -f "$deb" Section) == graphics ]] || fail "the section is not graphics"
    [[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no maintainer"
    # A summary line and an extended description below it.
    (( $(dpkg-deb -f "$deb" Description | wc -l) > 2 )) || fail "no extended description"
    depends="$(dpkg-deb -f "$deb" Depends)"
    for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
        [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] \
            || fail "Depends lacks $lib (computed from the binaries): $depends"
    done

    # Every file of the installed tree, and nothing else, under /usr.
    packaged="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)"
    installed="$(find "$prefix" \( -type f -o -type l \) | sed "s|^$prefix/||" | sort)"
    missing="$(comm -23 <(expected_files "$id" | sort) <(echo "$installed"))"
    [[ -z $missing ]] || fail "not installed by cmake --install: $missing"
    missing="$(comm -23 <(echo "$installed") <(echo "$packaged"))"
    [[ -z $missing ]] || fail "installed but not in the package: $missing"
    extra="$(comm -13 <(echo "$installed") <(echo "$packaged"))"
    [[ -z $extra ]] || fail "in the package but not installed: $extra"
    echo "$(echo "$packaged" | wc -l) files, the same as the installed tree"
    ;;

lintian)
    need lintian
    out=$2
    debs=("$out"/tesra_1.0_*.deb)
    [[ -f ${debs[0]} ]] || fail "no package in $out"
    set +e
    report="$(lintian --fail-on error,warning "${debs[0]}" 2>&1)"
    status=$?
    set -e
    grep -v 'running with root privileges' <<<"$report" || true
    (( status == 0 )) || fail "lintian found errors or warnings"
    echo "lintian: no error, no warning"
    ;;

*)
    fail "unknown check: ${1:-}"
    ;;
esac
