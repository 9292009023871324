#!/usr/bin/env bash
# likeness-scale.sh [--sizes "2000 100000"] [--repeat N] [--reference FILE] [--keep-cache DIR]
#                   BIGLIB [BUILD]: the likeness method at 2,000 and at 100,000 indexed pictures.
#
#   BIGLIB  made by /work/shared/bench/make-biglib.sh: folders c000, c001, ... of 2,000 pictures
#   BUILD   a Release build holding cli/tesra-render (default build beside this script's parent)
#
# The grid of bench/likeness.sh (blocks 32, tiles 50, border 0, distance 5, all orientations, 100 x 75
# blocks of the 3200 x 2400 reference, default /tmp/likeness-corpus/reference.jpg). For every size
# (its first size / 2000 folders): one run with an empty cache folder, which analyses the pictures
# into the index (the likeness method, so that both signatures are kept), with its wall time, peak
# memory and the index's size on disk; then, index warm, the likeness method refined, scan only,
# and the classic method at colour 0, each the fastest of N runs (default 3) taken in turn, with
# the wall time end to end, the driver's "Image finale", its variant pass (iniMoy) and matching
# phase (determinationImgBase) in ms, and the peak memory. Last, "Image finale" of every method at
# each size against the first size.
#
# --keep-cache DIR keeps the cache folders (DIR/cache-SIZE) for later runs: a run that finds one
# there skips the analysis. Needs about 1.5 GB of disk per 100,000 pictures.
# --index-limit MiB (default 4096) is the index's size limit for these runs (indexSizeLimit in a
# settings.ini of the work folder, where tesra-render is run): the automatic one, a tenth of the
# free disk space, would keep only part of the tile pictures on a disk with less than about 15 GB
# free, and every "warm" run would then decode the rest again. With sqlite3 installed, the script
# says how many pictures the index holds whole after the cold run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sizes="2000 100000" repeat=3 ref=/tmp/likeness-corpus/reference.jpg keep= limit=4096
positional=()
while (($#)); do
    case $1 in
        --sizes) sizes=${2:?}; shift ;;
        --repeat) repeat=${2:?}; shift ;;
        --reference) ref=${2:?}; shift ;;
        --keep-cache) keep=${2:?}; shift ;;
        --index-limit) limit=${2:?}; shift ;;
        -h | --help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "likeness-scale.sh: unknown option $1" >&2; exit 2 ;;
        *) positional+=("$1") ;;
    esac
    shift
done
biglib=${positional[0]:?usage: bench/likeness-scale.sh [options] BIGLIB [BUILD]}
build=${positional[1]:-$here/../build}
biglib=$(cd "$biglib" && pwd)
build=$(cd "$build" && pwd)
ref=$(cd "$(dirname "$ref")" && pwd)/$(basename "$ref")
render=$build/cli/tesra-render
[[ -x $render ]] || { echo "likeness-scale.sh: no $render" >&2; exit 1; }
[[ -f $ref ]] || { echo "likeness-scale.sh: no reference $ref" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tesra-likeness-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
[[ -z $keep ]] || { mkdir -p "$keep" && keep=$(cd "$keep" && pwd); }
printf '[General]\nindexSizeLimit=%s\n' "$limit" >"$work/settings.ini"
cd "$work" # tesra-render reads settings.ini in its current folder
export QT_LOGGING_RULES="default.debug=true" # the driver's phase lines
common=(-q --block-size 32 --tile-size 50 --border 0 --distance 5 --orientation all -o "$work")

ms() { grep -a -o -E "$2[^:]* *: *[0-9]+" "$1" | sed 's/.*: *//' | awk '{ s += $1 } END { print s + 0 }'; }
row() { printf '| %9s | %-22s | %8s | %9s | %9s | %9s | %8s | %s\n' "$@"; }

echo "Tesra likeness at scale, $(date -u '+%F %H:%M'), commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo '?'), $(nproc) cores"
echo "tesra-render ${common[*]/#$work/OUT} REFERENCE c000 ... ; fastest of $repeat warm run(s), taken in turn;"
echo "index size limit $limit MiB; $(df -h "${keep:-$work}" | awk 'NR == 2 { print $4 }') free on the cache's disk"
echo
declare -A finale likeness_line
for n in $sizes; do
    folders=$((n / 2000))
    dirs=()
    for ((i = 0; i < folders; i++)); do dirs+=("$biglib/c$(printf '%03d' "$i")"); done
    for d in "${dirs[@]}"; do [[ -d $d ]] || { echo "likeness-scale.sh: no $d (make-biglib.sh)" >&2; exit 1; }; done
    cache=${keep:-$work}/cache-$n
    if [[ -d $cache ]]; then
        echo "$n pictures: index kept from an earlier run in $cache ($(du -sm "$cache" | cut -f1) MiB)"
    else
        mkdir -p "$cache"
        cat "${dirs[@]/%//*}" >/dev/null 2>&1 || true # the files come from the page cache
        XDG_CACHE_HOME=$cache /usr/bin/time -f '%e %M' -o "$work/cold.time" "$render" "${common[@]}" --method likeness \
            "$ref" "${dirs[@]}" >/dev/null 2>"$work/cold.err" ||
            { echo "likeness-scale.sh: the analysis of $n pictures failed: $(tail -1 "$work/cold.err")" >&2; exit 1; }
        read -r wall peak <"$work/cold.time"
        echo "$n pictures: cold run (analysis into the index and likeness render) $wall s, peak $((peak / 1024)) MiB;" \
            "index $(du -sm "$cache" | cut -f1) MiB ($(du -sb "$cache" | awk -v n="$n" '{ printf "%.1f", $1 / n / 1024 }') KiB per picture)"
        if command -v sqlite3 >/dev/null; then
            echo "  the index holds $(sqlite3 -readonly "$cache/tesra/library-index.sqlite" \
                "SELECT count(*) FROM pictures; SELECT count(*) FROM scaled WHERE width = 50 AND height = 50;" | paste -sd/) pictures / tile pictures at 50 x 50"
        fi
    fi
    declare -A best_wall best_finale best_variants best_match best_peak
    best_wall=() best_finale=() best_variants=() best_match=() best_peak=()
    methods=("likeness, refined" "likeness, scan only" "classic, colour 0")
    for ((r = 0; r < repeat; r++)); do
        for m in "${methods[@]}"; do
            case $m in
                "likeness, refined") options=(--method likeness) ;;
                "likeness, scan only") options=(--method likeness --no-refine) ;;
                *) options=(--color 0) ;;
            esac
            XDG_CACHE_HOME=$cache /usr/bin/time -f '%e %M' -o "$work/warm.time" "$render" "${common[@]}" "${options[@]}" \
                "$ref" "${dirs[@]}" >/dev/null 2>"$work/warm.err" ||
                { echo "likeness-scale.sh: $m at $n failed: $(tail -1 "$work/warm.err")" >&2; exit 1; }
            read -r wall peak <"$work/warm.time"
            f=$(ms "$work/warm.err" 'Image finale calcul')
            if [[ -z ${best_finale[$m]:-} ]] || ((f < best_finale[$m])); then
                best_finale[$m]=$f best_wall[$m]=$wall best_match[$m]=$(ms "$work/warm.err" 'temps de determinationImgBase')
                best_variants[$m]=$(ms "$work/warm.err" 'temps de iniMoy') best_peak[$m]=$((peak / 1024))
                [[ $m != likeness* ]] || likeness_line[$n,$m]=$(grep -a '^likeness: PSNR' "$work/warm.err" | sed 's/^likeness: //')
            fi
        done
    done
    echo
    row pictures method "wall s" "finale ms" "variants" "match ms" "peak MiB" "report"
    printf '|%s|%s|%s|%s|%s|%s|%s|%s\n' ----------- ------------------------ ---------- ----------- ----------- ----------- ---------- --------
    for m in "${methods[@]}"; do
        row "$n" "$m" "${best_wall[$m]}" "${best_finale[$m]}" "${best_variants[$m]}" "${best_match[$m]}" "${best_peak[$m]}" "${likeness_line[$n,$m]:-}"
        finale[$n,$m]=${best_finale[$m]}
    done
    echo
done
first=${sizes%% *}
for n in $sizes; do
    [[ $n != "$first" ]] || continue
    for m in "likeness, refined" "likeness, scan only" "classic, colour 0"; do
        echo "$m: Image finale at $n / at $first = $(awk -v a="${finale[$n,$m]}" -v b="${finale[$first,$m]}" 'BEGIN { printf "%.2f", a / b }')"
    done
done
