#!/usr/bin/env bash
# likeness.sh CORPUS [BUILD]: the likeness method against the classic one on the benchmark corpus
# (/work/shared/bench/make-corpus.sh builds it): 100 x 75 blocks of the 3200 x 2400 reference
# (blocks 32, tiles 50, border 0, distance 5), warm index, one line per render with its wall time
# and the PSNR / SSIM of the mosaic against the reference at 800 x 600; then the use limit of 9 met
# by the flow and by the plain scan. By hand only; the figures go in bench/README.md.
set -euo pipefail
corpus=${1:?usage: likeness.sh CORPUS [BUILD]}
build=${2:-$(dirname "$0")/../build}
render=$build/cli/tesra-render
measure=$build/bench/tesra-bench-likeness
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_CACHE_HOME=$out/cache
common=(-q --block-size 32 --tile-size 50 --border 0 --distance 5 -o "$out")
run() {
    local library=$1; shift
    "$render" "${common[@]}" "$@" "$corpus/reference.jpg" "$corpus/$library" >/dev/null 2>&1 # warms the index
    local start end
    start=$(date +%s.%N)
    "$render" "${common[@]}" "$@" "$corpus/reference.jpg" "$corpus/$library" >/dev/null 2>"$out/err"
    end=$(date +%s.%N)
    printf '%-14s %-60s %6.2f s  %s\n' "$library" "$*" "$(echo "$end - $start" | bc)" \
        "$("$measure" "$out/reference_Mosaic.jpg" "$corpus/reference.jpg" | cut -d' ' -f1-6)"
}
for library in library-large library-small; do
    for orientation in all none; do
        run "$library" --orientation "$orientation" --color 0
        run "$library" --orientation "$orientation" --color 3
        run "$library" --orientation "$orientation" --method likeness --no-refine
        run "$library" --orientation "$orientation" --method likeness
    done
done
"$measure" --limits "$corpus/reference.jpg" "$corpus/library-large" 9 2>/dev/null
