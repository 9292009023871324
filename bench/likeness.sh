#!/usr/bin/env bash
# likeness.sh [--repeat N] [--no-metapixel] [--no-limits] CORPUS [BUILD]: the likeness method
# against the classic one and against Metapixel on the benchmark corpus
# (/work/shared/bench/make-corpus.sh builds it): 100 x 75 blocks of the 3200 x 2400 reference
# (blocks 32, tiles 50, border 0, distance 5), warm index, one table row per render: PSNR and SSIM
# of the written mosaic against the reference at 800 x 600 (tesra-bench-likeness), pictures used,
# the largest use, pairs of one picture within 5 blocks in any direction, the wall time of
# tesra-render end to end and its "Image finale" (the fastest of N runs, default 3). The classic
# renders' counts come from tesra-bench-likeness --uses, the same render in its own process
# (tesra-render reports them for the likeness method only). Metapixel's row per library comes
# from bench/metapixel.sh (left out when it is not installed; its time is its render with the
# prepared library, as tesra's runs have a warm index). Then how natural the refined likeness
# tiles stay (tesra-bench-natural, when built), and the use limit of 9 met by the flow and by the
# plain scan. By hand only; the figures go in bench/README.md.
set -euo pipefail
repeat=3 metapixel=1 limits=1
positional=()
while (($#)); do
    case $1 in
        --repeat) repeat=${2:?}; shift ;;
        --no-metapixel) metapixel=0 ;;
        --no-limits) limits=0 ;;
        -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "likeness.sh: unknown option $1" >&2; exit 2 ;;
        *) positional+=("$1") ;;
    esac
    shift
done
corpus=${positional[0]:?usage: likeness.sh [--repeat N] [--no-metapixel] [--no-limits] CORPUS [BUILD]}
here=$(cd "$(dirname "$0")" && pwd)
build=${positional[1]:-$here/../build}
render=$build/cli/tesra-render
measure=$build/bench/tesra-bench-likeness
[[ -x $render && -x $measure ]] || { echo "likeness.sh: $build lacks cli/tesra-render or bench/tesra-bench-likeness" >&2; exit 1; }
out=$(mktemp -d "${TMPDIR:-/tmp}/tesra-likeness.XXXXXX")
trap 'rm -rf "$out"' EXIT
export XDG_CACHE_HOME=$out/cache
export QT_LOGGING_RULES="default.debug=true" # the driver's "Image finale" line
common=(-q --block-size 32 --tile-size 50 --border 0 --distance 5 -o "$out")
row() { printf '| %-14s | %-6s | %-22s | %7s | %5s | %8s | %7s | %6s | %12s | %9s |\n' "$@"; }

run() {
    local library=$1 orientation=$2 label=$3; shift 3
    local options=(--orientation "$orientation" "$@")
    "$render" "${common[@]}" "${options[@]}" "$corpus/reference.jpg" "$corpus/$library" >/dev/null 2>&1 # warms the index
    local best='' finale='' i start end t
    for ((i = 0; i < repeat; i++)); do
        start=$(date +%s.%N)
        "$render" "${common[@]}" "${options[@]}" "$corpus/reference.jpg" "$corpus/$library" >/dev/null 2>"$out/err" ||
            { echo "likeness.sh: tesra-render ${options[*]} $library failed: $(tail -1 "$out/err")" >&2; return 1; }
        end=$(date +%s.%N)
        t=$(echo "$end - $start" | bc)
        if [[ -z $best ]] || (($(echo "$t < $best" | bc))); then
            best=$t
            finale=$(grep -a -o -E 'Image finale calcul[^:]* en *: *[0-9]+' "$out/err" | sed 's/.*: *//' | tail -1)
            cp "$out/err" "$out/best-err"
        fi
    done
    local psnr ssim line pictures largest close
    read -r psnr ssim < <("$measure" "$out/reference_Mosaic.jpg" "$corpus/reference.jpg" | awk '{ print $3, $6 }')
    line=$(grep -a '^likeness: PSNR' "$out/best-err" || true)
    if [[ -z $line ]]; then
        line=$("$measure" --uses "${options[@]}" "$corpus/reference.jpg" "$corpus/$library" 2>/dev/null)
    fi
    # "... N pictures[ used], at most M uses|times each, K close copies|copies closer ..."
    pictures=$(sed -E 's/.* ([0-9]+) pictures.*/\1/' <<<"$line")
    largest=$(sed -E 's/.*at most ([0-9]+) (uses|times).*/\1/' <<<"$line")
    close=$(sed -E 's/.* ([0-9]+) (close copies|copies closer).*/\1/' <<<"$line")
    row "$library" "$orientation" "$label" "$psnr" "$ssim" "$pictures" "$largest" "$close" "$(printf '%.2f' "$best")" "$finale"
}

commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo "not a git checkout")
echo "Tesra likeness benchmark, $(date -u '+%F %H:%M'), commit $commit, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tesra-render ${common[*]/#$out/OUT}, index warm; times: the fastest of $repeat run(s)"
echo
row library orient method "PSNR dB" SSIM pictures largest close "end to end s" "finale ms"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------------- -------- ------------------------ --------- ------- ---------- --------- -------- -------------- -----------
notes=()
for library in library-large library-small; do
    if ((metapixel)); then
        while IFS= read -r line; do
            if [[ $line == '|'* ]]; then echo "$line"; else notes+=("$line"); fi
        done < <("$here/metapixel.sh" --rows --repeat "$repeat" "$corpus" "$build" "$library")
    fi
    for orientation in all none; do
        run "$library" "$orientation" "classic, colour 0" --color 0
        run "$library" "$orientation" "classic, colour 3" --color 3
        run "$library" "$orientation" "likeness, scan only" --method likeness --no-refine
        run "$library" "$orientation" "likeness, refined" --method likeness
    done
done
if ((${#notes[@]})); then
    echo
    echo "Metapixel: bench/metapixel.sh, its mosaic (PNG) measured as a quality-90 JPEG as tesra-render writes;"
    echo "its tiles keep their one orientation; its time is its render alone (the prepared library is its index)."
    printf '%s\n' "${notes[@]}"
fi
natural=$build/bench/tesra-bench-natural
if [[ -x $natural ]]; then
    echo
    echo "Tiles kept natural, likeness refined (tesra-bench-natural: each tile against itself without its pull):"
    for library in library-large library-small; do
        for orientation in all none; do
            printf '%-14s %-4s %s\n' "$library" "$orientation" \
                "$("$natural" "$corpus/reference.jpg" "$corpus/$library" "$orientation" 2>/dev/null || echo failed)"
        done
    done
fi
if ((limits)); then
    echo
    echo "Use limit 9, likeness method, library-large, all orientations:"
    "$measure" --limits "$corpus/reference.jpg" "$corpus/library-large" 9 2>/dev/null
fi
