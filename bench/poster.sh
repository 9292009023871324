#!/usr/bin/env bash
# bench/poster.sh [--big] [WORK] [BUILD] — posters: time and peak memory of tesra-render writing
# large lossless mosaics in bands (see bench/README.md, "Posters").
#
#   WORK   where the synthetic library, the references and the mosaics go (default: a new folder
#          under ${TMPDIR:-/tmp}); needs about 4 GB free, 16 GB with --big
#   BUILD  a build directory holding cli/tesra-render (default build-bench beside this script's
#          parent, configured and built here as Release when missing)
#   --big  also the 100,000 x 60,000 TIFF (BigTIFF, several minutes)
#
# The library is 100 noisy plasma pictures made by ImageMagick, so that the files do not shrink to
# nothing; every mosaic is fixed mode, block 10, border 0. Each row is one run under
# /usr/bin/time -v: wall time, peak resident memory, file size, and what tiffinfo says of it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
big=0
positional=()
for a in "$@"; do
    case $a in
        --big) big=1 ;;
        -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "poster.sh: unknown option $a" >&2; exit 2 ;;
        *) positional+=("$a") ;;
    esac
done
work=${positional[0]:-$(mktemp -d "${TMPDIR:-/tmp}/tesra-poster.XXXXXX")}
build=${positional[1]:-$repo/build-bench}
mkdir -p "$work"
for tool in /usr/bin/time /usr/bin/convert /usr/bin/tiffinfo; do
    [[ -x $tool ]] || { echo "poster.sh: needs $tool (packages time, imagemagick, libtiff-tools)" >&2; exit 1; }
done
if [[ ! -x $build/cli/tesra-render ]]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >"$work/cmake.log" 2>&1
    cmake --build "$build" -j"$(nproc)" --target tesra-render >"$work/build.log" 2>&1
fi
render=$build/cli/tesra-render

lib=$work/library
if [[ ! -d $lib ]]; then
    mkdir -p "$lib"
    for i in $(seq 0 99); do
        /usr/bin/convert -size 200x200 -seed "$i" plasma:fractal +noise Gaussian "$lib/p$i.jpg" &
        (( i % 8 == 7 )) && wait
    done
    wait
fi
[[ -f $work/ref-4000.jpg ]] || /usr/bin/convert -size 4000x2500 -seed 7 plasma:fractal "$work/ref-4000.jpg"
[[ -f $work/ref-5000.jpg ]] || /usr/bin/convert -size 5000x3000 -seed 3 plasma:fractal "$work/ref-5000.jpg"

printf '%-44s %10s %12s %14s  %s\n' "mosaic" "wall" "peak RSS" "file" "layout"
run() { # name reference tile-size options...
    local name=$1 ref=$2 tile=$3; shift 3
    local out=$work/out-$name
    rm -rf "$out"
    /usr/bin/time -v "$render" "$ref" "$lib" --no-index -q --block-size 10 --tile-size "$tile" --border 0 \
        -o "$out" "$@" >"$work/$name.out" 2>"$work/$name.time" || { echo "$name: failed, see $work/$name.time" >&2; return 1; }
    local file wall rss size layout=""
    file=$(head -1 "$work/$name.out")
    wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$name.time")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
    size=$(stat -c %s "$file")
    if [[ $file == *.tif ]]; then
        layout=$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')
        [[ $layout == 49492b00 ]] && layout=BigTIFF || layout=TIFF
        layout+=", $(/usr/bin/tiffinfo "$file" 2>/dev/null | sed -n 's/ *Image Width: \([0-9]*\) Image Length: \([0-9]*\).*/\1 x \2/p')"
    fi
    printf '%-44s %10s %9d MB %11d MB  %s\n' "$name" "$wall" $((rss / 1024)) $((size / 1000000)) "$layout"
    rm -f "$file"
}

run "1 GP (40,000 x 25,000) TIFF deflate" "$work/ref-4000.jpg" 100 --format tiff
run "1 GP TIFF LZW" "$work/ref-4000.jpg" 100 --format tiff --tiff-compression lzw
run "1 GP PNG" "$work/ref-4000.jpg" 100 --format png
run "1 GP JPEG" "$work/ref-4000.jpg" 100
if ((big)); then
    run "6 GP (100,000 x 60,000) TIFF deflate" "$work/ref-5000.jpg" 200 --format tiff
fi
echo "work folder: $work"
