#!/usr/bin/env bash
# bench/cancel.sh [CORPUS] [BUILD] — how fast the benchmark's fixed render stops on SIGINT.
#
# Starts the fixed render of bench/run.sh (reference.jpg with library-large, all orientations,
# distance 1, colour level 2, all threads, with the page) and sends SIGINT after a given delay,
# for delays that fall into every phase (library analysis, variants, sampling, matching,
# composition, saving). DELAYS="0.5 1.0" picks other delays.
# Prints, for each delay, the time from the signal to the end of the process, its exit status
# and whether any file was left in the output folder. Run by hand on a quiet machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=${1:-/work/corpus}
build=${2:-$(dirname "$here")/build-bench}
render=$build/cli/tesra-render
[[ -x $render ]] || { echo "cancel.sh: $render is missing (build tesra-render in a Release build)" >&2; exit 1; }
ref=$corpus/reference.jpg lib=$corpus/library-large
[[ -f $ref && -d $lib ]] || { echo "cancel.sh: $corpus is not a benchmark corpus" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tesra-cancel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat "$lib"/* "$ref" >/dev/null

run() {  # run OUT: the fixed render into OUT, in the background (its pid in $!)
    QT_QPA_PLATFORM=offscreen "$render" -q -o "$1" --mode fixed --orientation all --distance 1 --color 2 --web \
        "$ref" "$lib" >/dev/null 2>"$1.err" &
}

# Where the phases fall: one uninterrupted render with the driver's log.
mkdir -p "$work/full"
start=$(date +%s.%N)
QT_LOGGING_RULES="default.debug=true" QT_QPA_PLATFORM=offscreen "$render" -o "$work/full" --mode fixed \
    --orientation all --distance 1 --color 2 --web "$ref" "$lib" >/dev/null 2>"$work/full.err"
total=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
echo "uninterrupted: ${total} s end to end; phases of the render (ms):"
grep -E '^temps de' "$work/full.err" | sed 's/^/    /'

printf '\n| %-9s | %-20s | %-6s | %-10s |\n' "SIGINT at" "stopped after, ms" "exit" "files left"
printf '| %-9s | %-20s | %-6s | %-10s |\n' "---" "---" "---" "---"
for delay in ${DELAYS:-0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.0 1.1 1.2 1.3 1.4 1.5 1.6 1.8 2.0}; do
    out="$work/out-$delay"
    mkdir -p "$out"
    run "$out"
    pid=$!
    sleep "$delay"
    sent=$(date +%s%N)
    if kill -INT "$pid" 2>/dev/null; then
        set +e; wait "$pid"; status=$?; set -e
        ms=$(( ($(date +%s%N) - sent) / 1000000 ))
    else
        set +e; wait "$pid"; status=$?; set -e
        ms="(ended before)"
    fi
    printf '| %-9s | %-20s | %-6s | %-10s |\n' "${delay} s" "$ms" "$status" "$(ls -A "$out" | wc -l)"
done
