#!/usr/bin/env bash
# bench/tofile.sh CORPUS OLD_BUILD [BUILD] [RUNS]
#
# From the start of a render to its file on disk:
#  1. the 2,000-picture benchmark end to end (tesra-render --orientation all --distance 1 --color 2,
#     fixed, automatic, all cores): OLD_BUILD's tesra-render (a build of commit 0ccf127, the
#     library in memory) against BUILD's with a warm index in a cache folder of its own, run in
#     turn RUNS times (default 5); best and median wall time and peak memory of each;
#  2. the 300 MP fixed render (block 32, tile 200, border 0) of the corpus's reference, inside one
#     process (tesra-bench-save, the index warm): the whole-picture render and its toolkit JPEG
#     write, the same render saved through the band writer, and the render decided only and drawn
#     band by band as it is written; then tesra-render end to end on it, for its peak memory.
# CORPUS is what /work/shared/bench/make-corpus.sh made. BUILD defaults to ./build.
set -euo pipefail
corpus=${1:?usage: tofile.sh CORPUS OLD_BUILD [BUILD] [RUNS]}
old=${2:?usage: tofile.sh CORPUS OLD_BUILD [BUILD] [RUNS]}
build=${3:-build}
runs=${4:-5}
ref=$corpus/reference.jpg
lib=$corpus/library-large
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wall() { sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1" | awk -F: '{ print $(NF-1) * 60 + $NF }'; }
peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1" | awk '{ printf "%d", $1 / 1024 }'; }
cat "$lib"/* >/dev/null
args=(-q --orientation all --distance 1 --color 2 "$ref" "$lib")
XDG_CACHE_HOME=$work/cache "$build/cli/tesra-render" -o "$work/warmup" "${args[@]}" >/dev/null
for ((r = 0; r < runs; r++)); do
    /usr/bin/time -v -o "$work/old-$r.time" "$old/cli/tesra-render" -o "$work/old" "${args[@]}" >/dev/null
    XDG_CACHE_HOME=$work/cache /usr/bin/time -v -o "$work/new-$r.time" "$build/cli/tesra-render" -o "$work/new" "${args[@]}" >/dev/null
done
summary() {
    local times=() peaks=()
    for ((r = 0; r < runs; r++)); do times+=("$(wall "$work/$1-$r.time")"); peaks+=("$(peak "$work/$1-$r.time")"); done
    printf '%s\n' "${times[@]}" | sort -g | awk -v name="$1" -v peak="${peaks[0]}" \
        '{ t[NR] = $1 } END { printf "%s: best %.2f s, median %.2f s, peak %d MiB\n", name, t[1], t[int((NR + 1) / 2)], peak }'
}
echo "2,000 pictures end to end ($(uptime | sed 's/.*load/load/'))"
summary old
summary new
cmp -s "$work/old/reference_Mosaic.jpg" "$work/new/reference_Mosaic.jpg" && echo "mosaics: the same bytes" || echo "mosaics: different bytes"
echo
echo "300 MP fixed render, block 32, tile 200, border 0 ($(uptime | sed 's/.*load/load/'))"
mkdir -p "$work/out300"
"$build/bench/tesra-bench-save" --repeat 3 --index "$work/index300.sqlite" "$ref" "$lib" "$work/out300"
XDG_CACHE_HOME=$work/cache /usr/bin/time -v -o "$work/300.time" "$build/cli/tesra-render" -q -o "$work/out300" \
    --orientation all --distance 1 --color 2 --block-size 32 --tile-size 200 --border 0 "$ref" "$lib" >/dev/null
XDG_CACHE_HOME=$work/cache /usr/bin/time -v -o "$work/300.time" "$build/cli/tesra-render" -q -o "$work/out300" \
    --orientation all --distance 1 --color 2 --block-size 32 --tile-size 200 --border 0 "$ref" "$lib" >/dev/null
echo "tesra-render end to end (index warm): $(wall "$work/300.time") s, peak $(peak "$work/300.time") MiB"
