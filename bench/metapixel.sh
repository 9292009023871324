#!/usr/bin/env bash
# metapixel.sh [--repeat N] [--rows] CORPUS [BUILD] [LIBRARY...]: Metapixel's classic mosaic of the
# benchmark reference, in the likeness benchmark's setup, measured as tesra's mosaics are.
#
#   CORPUS   made by /work/shared/bench/make-corpus.sh (reference.jpg and the libraries)
#   BUILD    a build holding bench/tesra-bench-likeness (default build beside this script's parent)
#   LIBRARY  folders of CORPUS to use (default library-large library-small)
#
# Metapixel is a benchmark peer only, never a dependency (apt-get install metapixel); without it
# the script says so and stops without failing. For each library: metapixel-prepare at 50 x 50
# (timed once, apart), then metapixel --metapixel with the reference scaled so that it holds
# 100 x 75 tiles of 50 px (5000 x 3750 for the 3200 x 2400 reference), its default classic
# matching (subpixel metric, local search), distance 5 and no cheating, all spelled out on its
# command line; the render is timed N times (default 3, the fastest kept) writing its own JPEG.
# One more render writes a PNG and the protocol of its choices; the script checks the geometry
# (image size, 100 x 75 tiles) and measures that lossless mosaic with tesra-bench-likeness both
# as it is and written as a quality-90 JPEG, the form tesra-render gives its own mosaics (the
# table's figure). Pictures used, the largest use and the pairs of one picture within 5 blocks in
# any direction come from the protocol.
#
# --rows prints each library's row in bench/likeness.sh's table (its time: the render alone, with
# the prepared library) and then a line of notes.
set -euo pipefail
repeat=3 rows_only=0
positional=()
while (($#)); do
    case $1 in
        --repeat) repeat=${2:?}; shift ;;
        --rows) rows_only=1 ;;
        -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "metapixel.sh: unknown option $1" >&2; exit 2 ;;
        *) positional+=("$1") ;;
    esac
    shift
done
corpus=${positional[0]:?usage: bench/metapixel.sh [--repeat N] [--rows] CORPUS [BUILD] [LIBRARY...]}
build=${positional[1]:-$(dirname "$0")/../build}
libraries=("${positional[@]:2}")
((${#libraries[@]})) || libraries=(library-large library-small)
measure=$build/bench/tesra-bench-likeness

if ! command -v metapixel >/dev/null || ! command -v metapixel-prepare >/dev/null; then
    echo "metapixel.sh: Metapixel is not installed (apt-get install metapixel): no Metapixel figures" >&2
    exit 0
fi
[[ -x $measure ]] || { echo "metapixel.sh: $measure is missing (cmake --build $build --target tesra-bench-likeness)" >&2; exit 1; }
[[ -f $corpus/reference.jpg ]] || { echo "metapixel.sh: no $corpus/reference.jpg" >&2; exit 1; }

tiles_x=100 tile=50 distance=5
out=$(mktemp -d "${TMPDIR:-/tmp}/tesra-metapixel.XXXXXX")
trap 'rm -rf "$out"' EXIT

# The reference's size from the JPEG frame header.
ref_size=$(python3 - "$corpus/reference.jpg" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
i = 2
while i < len(data):
    marker, length = data[i + 1], struct.unpack('>H', data[i + 2:i + 4])[0]
    if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
        h, w = struct.unpack('>HH', data[i + 5:i + 9])
        print(w, h)
        break
    i += 2 + length
EOF
)
read -r ref_w ref_h <<<"$ref_size"
scale=$(awk -v w="$ref_w" -v n=$tiles_x -v t=$tile 'BEGIN { printf "%.6g", n * t / w }')
want_w=$((tiles_x * tile))
want_h=$(awk -v w="$ref_w" -v h="$ref_h" -v s="$scale" -v t=$tile 'BEGIN { x = h * s; printf "%d", int((x + t - 1) / t) * t }')
options=(-w $tile -h $tile -s "$scale" -m subpixel -e local -d $distance -a 0)

seconds() { awk '{ print $1 }' "$1"; }
if ((!rows_only)); then
    echo "Metapixel $(metapixel --version 2>&1 | head -1 | sed 's/^metapixel //'), $(date -u +%F), $(nproc) cores"
    echo "reference ${ref_w} x ${ref_h} scaled by $scale; metapixel ${options[*]}"
    echo
    printf '| %-22s | %-30s | %8s | %6s | %8s | %7s | %6s | %10s | %s\n' library method "PSNR dB" SSIM pictures "largest" close "time s" notes
    printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s\n' ------------------------ -------------------------------- ---------- -------- ---------- --------- -------- ------------ -------
fi
for library in "${libraries[@]}"; do
    lib=$out/$library
    mkdir -p "$lib"
    cat "$corpus/$library"/* >/dev/null 2>&1 || true # the files come from the page cache
    /usr/bin/time -f '%e %U %S %M' -o "$out/prepare.time" \
        metapixel-prepare --width=$tile --height=$tile "$corpus/$library" "$lib" >"$out/prepare.log" 2>&1
    skipped=$(grep -c 'Error running metapixel' "$out/prepare.log" || true)
    prepared=$(find "$lib" -name '*.png' | wc -l)
    best=
    for ((i = 0; i < repeat; i++)); do
        /usr/bin/time -f '%e %U %S %M' -o "$out/render.time" \
            metapixel -l "$lib" "${options[@]}" --metapixel "$corpus/reference.jpg" "$out/mosaic.jpg" >/dev/null 2>&1
        t=$(seconds "$out/render.time")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
            cp "$out/render.time" "$out/best.time"
        fi
    done
    metapixel -l "$lib" "${options[@]}" --out="$out/protocol" --metapixel "$corpus/reference.jpg" "$out/mosaic.png" >/dev/null 2>&1
    # Geometry: the PNG's size from its header, the tiles from the protocol.
    read -r png_w png_h < <(od -An -tu1 -j16 -N8 "$out/mosaic.png" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    grid=$(sed -n 's/^(mosaic (size \([0-9]*\) \([0-9]*\)).*/\1 \2/p' "$out/protocol")
    want_tiles="$tiles_x $((want_h / tile))"
    if [[ $png_w != "$want_w" || $png_h != "$want_h" || $grid != "$want_tiles" ]]; then
        echo "metapixel.sh: $library: mosaic ${png_w} x ${png_h} with tiles $grid, expected ${want_w} x ${want_h} with $want_tiles" >&2
        exit 1
    fi
    counts=$(awk -v d=$distance '
        match($0, /^\(([0-9]+) ([0-9]+) 1 1 "/) {
            split(substr($0, 2), f, " "); x = f[1]; y = f[2]
            p = $0; sub(/^[^"]*"/, "", p); sub(/".*$/, "", p)
            cell[x, y] = p; use[p]++; n++
        }
        END {
            for (k in cell) {
                split(k, xy, SUBSEP)
                for (dy = 0; dy <= d; dy++) for (dx = -d; dx <= d; dx++)
                    if ((dy > 0 || dx > 0) && ((xy[1] + dx, xy[2] + dy) in cell) && cell[xy[1] + dx, xy[2] + dy] == cell[k]) near++
            }
            for (p in use) { pictures++; if (use[p] > largest) largest = use[p] }
            printf "%d %d %d %d", n, pictures, largest, near
        }' "$out/protocol")
    read -r placed pictures largest close <<<"$counts"
    read -r q90_psnr q90_ssim < <("$measure" --quality 90 "$out/mosaic.png" "$corpus/reference.jpg" | awk '{ print $3, $6 }')
    read -r png_psnr _ < <("$measure" "$out/mosaic.png" "$corpus/reference.jpg" | awk '{ print $3, $6 }')
    read -r own_psnr _ < <("$measure" "$out/mosaic.jpg" "$corpus/reference.jpg" | awk '{ print $3, $6 }')
    read -r pw pu ps pm <"$out/prepare.time"
    read -r rw ru rs rm <"$out/best.time"
    notes="prepared library ($prepared pictures, $skipped skipped) made in $pw s (CPU $(awk -v u="$pu" -v s="$ps" 'BEGIN { printf "%.2f", u + s }') s, $((pm / 1024)) MiB); render best of $repeat, $((rm / 1024)) MiB; PSNR of the lossless mosaic $png_psnr dB, of its own JPEG (quality 75) $own_psnr dB; $placed tiles, ${png_w} x ${png_h}"
    if ((rows_only)); then
        # The row in bench/likeness.sh's table, then the notes on a line of their own.
        printf '| %-14s | %-6s | %-22s | %7s | %5s | %8s | %7s | %6s | %12s | %9s |\n' "$library" - "Metapixel" \
            "$q90_psnr" "$q90_ssim" "$pictures" "$largest" "$close" "$rw" -
        echo "Metapixel, $library: $notes"
    else
        printf '| %-22s | %-30s | %8s | %6s | %8s | %7s | %6s | %10s | %s\n' "$library" "Metapixel, distance $distance" \
            "$q90_psnr" "$q90_ssim" "$pictures" "$largest" "$close" "$rw" "$notes"
    fi
done
