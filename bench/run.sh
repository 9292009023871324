#!/usr/bin/env bash
# bench/run.sh [options] [CORPUS] [BUILD] — the benchmark table (see bench/README.md).
#
#   CORPUS  made by make-corpus.sh (library-large/, reference.jpg); default /work/corpus
#   BUILD   a Release build directory, configured and built here when needed; default build-bench
#           beside this script's parent
#
# Options:
#   --no-peer      skip the peer program (its rows and the end-to-end ratio are left empty)
#   --repeat N     run every measured command N times and keep the fastest run (default 1)
#   --keep         keep the work directory (logs, /usr/bin/time reports, mosaics) and print its path
#   --no-build     use the binaries already in BUILD as they are
#
# Every number comes from one run of this script on one machine: the renders, the yardsticks and
# the peer are measured side by side so that the ratios compare like with like.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
peer=1 repeat=1 keep=0 build_it=1
positional=()
while (($#)); do
    case $1 in
        --no-peer) peer=0 ;;
        --repeat) repeat=${2:?--repeat needs a number}; shift ;;
        --repeat=*) repeat=${1#*=} ;;
        --keep) keep=1 ;;
        --no-build) build_it=0 ;;
        -h | --help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
        *) positional+=("$1") ;;
    esac
    shift
done
((${#positional[@]} <= 2)) || { echo "usage: bench/run.sh [--no-peer] [--repeat N] [--keep] [--no-build] [CORPUS] [BUILD]" >&2; exit 2; }
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --repeat needs a positive number" >&2; exit 2; }
corpus=${positional[0]:-/work/corpus}
build=${positional[1]:-$repo/build-bench}

lib=$corpus/library-large
ref=$corpus/reference.jpg
[[ -d $lib && -f $ref ]] || { echo "run.sh: $corpus is not a benchmark corpus (make it with make-corpus.sh)" >&2; exit 1; }
corpus=$(cd "$corpus" && pwd); lib=$corpus/library-large; ref=$corpus/reference.jpg
[[ -x /usr/bin/time ]] && /usr/bin/time -v true 2>/dev/null || { echo "run.sh: needs GNU time (Debian package time)" >&2; exit 1; }

# --- build ------------------------------------------------------------------------------------------
targets=(tesra-render tesra-bench-analyse tesra-bench-decode tesra-bench-jpegwrite tesra-bench-plan)
if ((build_it)); then
    if [[ ! -f $build/CMakeCache.txt ]] || ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt"; then
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >"${TMPDIR:-/tmp}/tesra-bench-cmake.log" 2>&1 || {
            echo "run.sh: configuring $build failed, see ${TMPDIR:-/tmp}/tesra-bench-cmake.log" >&2; exit 1; }
    fi
    cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"${TMPDIR:-/tmp}/tesra-bench-build.log" 2>&1 || {
        echo "run.sh: the build failed, see ${TMPDIR:-/tmp}/tesra-bench-build.log" >&2; exit 1; }
fi
for t in cli/tesra-render bench/tesra-bench-analyse bench/tesra-bench-decode bench/tesra-bench-jpegwrite bench/tesra-bench-plan; do
    [[ -x $build/$t ]] || { echo "run.sh: $build/$t is missing (build it, or drop --no-build)" >&2; exit 1; }
done
render=$build/cli/tesra-render
tool=$build/bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tesra-bench.XXXXXX")
if ((keep)); then trap 'echo "work directory kept: $work" >&2' EXIT; else trap 'rm -rf "$work"' EXIT; fi
export QT_QPA_PLATFORM=offscreen
# tesra-render keeps the driver's timing log quiet unless the logging rules ask for it; the rules
# in the environment win over the program's own.
export QT_LOGGING_RULES="default.debug=true"

# --- measuring ----------------------------------------------------------------------------------------
declare -A WALL CPU RSS STATUS
kv() { [[ -f $1 ]] && sed -n "/^$2=/{s/^$2=//p;q}" "$1" || true; }   # kv FILE KEY: value of a key=value line

# seconds from GNU time's "h:mm:ss" or "m:ss.cc"
to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"; }

# measure NAME CMD...: runs CMD under /usr/bin/time -v (repeat times, the fastest kept) with stdout in
# NAME.out, stderr in NAME.err and the report in NAME.time; fills WALL, CPU (user + system), RSS (KiB)
# and STATUS (the exit status; on failure the fastest run is the failing one and the rest is skipped).
measure() {
    local name=$1 best="" r wall status; shift
    for ((r = 0; r < repeat; r++)); do
        status=0
        /usr/bin/time -v -o "$work/$name.time.try" "$@" >"$work/$name.out.try" 2>"$work/$name.err.try" || status=$?
        wall=$(to_seconds "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$name.time.try")")
        if [[ -z $best ]] || ((status != 0)) || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$wall
            for f in time out err; do mv "$work/$name.$f.try" "$work/$name.$f"; done
            STATUS[$name]=$status
        fi
        ((status == 0)) || break
    done
    rm -f "$work/$name".*.try
    WALL[$name]=$best
    CPU[$name]=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/$name.time")
    RSS[$name]=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$name.time")
    if [[ ${STATUS[$name]} != 0 ]]; then
        echo "run.sh: $name failed (exit ${STATUS[$name]}): $(grep -av '^\s*$' "$work/$name.err" | tail -1)" >&2
    fi
}
ok() { [[ ${STATUS[$1]:-1} == 0 ]]; }

# The driver's timing lines, whatever the spacing and any message prefix:
#   temps de <phase> P : T          one per phase and pass
#   temps de la passe P : T ...     one per pass
#   Image finale calculé en : T     the whole render
# phases NAME prints "phase pass ms" lines (phase "passe" for the pass lines, "render" for the total).
phases() {
    grep -a -o -E 'temps de (la passe|[A-Za-z]+) +[0-9]+ *: *[0-9]+|Image finale calcul[^:]* en *: *[0-9]+' "$work/$1.err" |
        awk '/^Image finale/ { sub(/.*: */, ""); print "render 0 " $0; next }
             { sub(/^temps de (la )?/, ""); gsub(/ *: */, " "); print $1, $2, $3 }' || true
}
phase_ms() {  # phase_ms NAME PHASE [PASS]: milliseconds of one pass, or the sum over passes
    phases "$1" | awk -v p="$2" -v k="${3:-}" '$1 == p && (k == "" || $2 == k) { s += $3; n++ } END { if (n) print s }'
}

# --- runs -----------------------------------------------------------------------------------------------
cat "$lib"/* "$ref" >/dev/null   # every run reads the corpus from the page cache, the first included

for mode in fixed variable; do
    "$tool/tesra-bench-plan" --mode "$mode" "$ref" >"$work/plan-$mode.out"
done
measure baseline "$render" --help
for t in 0 1; do
    measure "analysis-$t" "$tool/tesra-bench-analyse" --threads "$t" "$lib"
    for mode in fixed variable; do
        mkdir -p "$work/out-$mode-$t"
        measure "$mode-$t" "$render" -o "$work/out-$mode-$t" --mode "$mode" --orientation all --distance 1 --color 2 \
            --threads "$t" "$ref" "$lib"
    done
    measure "decode-$t" "$tool/tesra-bench-decode" --threads "$t" --repeat "$((repeat > 3 ? repeat : 3))" "$lib"
done
for n in fixed-0 fixed-1 variable-0 variable-1; do
    if ok "$n" && [[ -z $(phase_ms "$n" render) ]]; then
        echo "run.sh: $n wrote no timing lines on stderr (see $work/$n.err); phase times stay empty" >&2
    fi
done
mosaic=$(ls "$work"/out-fixed-0/*.jpg 2>/dev/null | head -1 || true)
if [[ -n $mosaic ]]; then
    measure jpegwrite "$tool/tesra-bench-jpegwrite" --repeat "$((repeat > 3 ? repeat : 3))" "$mosaic" "$work"
fi
if ((peer)); then
    if command -v metapixel >/dev/null && command -v metapixel-prepare >/dev/null; then
        mkdir -p "$work/peer-library"
        # 100 x 75 tiles of 50 px from the 3200 x 2400 reference: scaled by 100 * 50 / 3200
        scale=$(awk -v w="$(kv "$work/plan-fixed.out" ref_width)" 'BEGIN { printf "%.6g", 100 * 50 / w }')
        measure peer-prepare metapixel-prepare --width=50 --height=50 "$lib" "$work/peer-library"
        ok peer-prepare && measure peer-render metapixel -l "$work/peer-library" -w 50 -h 50 -s "$scale" \
            --metapixel "$ref" "$work/peer-mosaic.jpg"
    else
        echo "run.sh: the peer is not installed (apt-get install metapixel); its rows stay empty" >&2
        peer=0
    fi
fi

# --- memory the render must keep ------------------------------------------------------------------------------
# library pictures (as the analysis measured them) + the variants of the largest pass (one pass's
# variants live at a time) + every pass's block grid + the final image.
library_bytes=$(kv "$work/analysis-0.out" library_bytes)
decoded=$(kv "$work/analysis-0.out" decoded)
kept() {  # kept MODE COMPONENT
    local plan=$work/plan-$1.out
    awk -F= -v lib="${library_bytes:-0}" -v n="${decoded:-0}" -v what="$2" '
        { v[$1] = $2 }
        END {
            variants = 0; grids = 0
            for (p = 0; p < v["passes"]; p++) {
                t = n * 6 * v["pass" p "_tile_width"] * 4 * v["pass" p "_tile_height"]
                if (t > variants) variants = t
                grids += v["pass" p "_rows"] * v["pass" p "_cols"] * v["block_bytes"]
            }
            r["library"] = lib; r["variants"] = variants; r["grids"] = grids; r["final"] = v["final_bytes"]
            r["total"] = lib + variants + grids + v["final_bytes"]
            printf "%.0f", r[what]
        }' "$plan"
}

# --- table ---------------------------------------------------------------------------------------------
mib() { [[ -n ${1:-} ]] && awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }' || printf -- '-'; }
sec() { [[ -n ${1:-} ]] && awk -v m="$1" 'BEGIN { printf "%.2f", m / 1000 }' || printf -- '-'; }
div() { [[ -n ${1:-} && -n ${2:-} ]] && awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }' || printf -- '-'; }
threads_label() { [[ $1 == 0 ]] && echo "all ($(nproc))" || echo 1; }

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
if commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null); then
    git -C "$repo" diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"
else
    commit="unknown ($repo is not a git checkout)"
fi
plan_line() {
    local p=$work/plan-$1.out n last
    n=$(kv "$p" passes); last=$((n - 1))
    printf '%s: block %s, tile %sx%s, border %s, %s pass(es), first grid %sx%s, last grid %sx%s, final image %sx%s' \
        "$1" "$(kv "$p" block_size)" "$(kv "$p" pass0_tile_width)" "$(kv "$p" tile_size)" "$(kv "$p" border)" "$n" \
        "$(kv "$p" pass0_cols)" "$(kv "$p" pass0_rows)" "$(kv "$p" pass${last}_cols)" "$(kv "$p" pass${last}_rows)" \
        "$(kv "$p" final_width)" "$(kv "$p" final_height)"
}

echo "Tesra benchmark, $(date -u +%F), commit $commit"
echo "machine: $(nproc) cores, $cpu_model; $(. /etc/os-release && echo "$PRETTY_NAME"); best of $repeat run(s)"
echo "corpus: $corpus ($(ls "$lib" | wc -l) pictures in library-large, reference $(kv "$work/plan-fixed.out" ref_width)x$(kv "$work/plan-fixed.out" ref_height))"
echo "renders: automatic parameters, --orientation all --distance 1 --color 2"
echo "  $(plan_line fixed)"
echo "  $(plan_line variable)"
echo
printf '| %-38s | %-8s | %8s | %8s | %8s | %8s | %9s |\n' run threads "wall s" "CPU s" "CPU/wall" "peak MiB" "timer ms"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..40})" "----------" "----------" "----------" "----------" "----------" "-----------"
row() {  # row NAME LABEL THREADS TIMER_MS
    local name=$1
    if [[ -z ${STATUS[$name]:-} ]]; then
        printf '| %-38s | %-8s | %8s | %8s | %8s | %8s | %9s |\n' "$2" "$3" - - - - "not run"
    elif ! ok "$name"; then
        printf '| %-38s | %-8s | %8s | %8s | %8s | %8s | %9s |\n' "$2" "$3" - - - - "failed"
    else
        printf '| %-38s | %-8s | %8s | %8s | %8s | %8s | %9s |\n' "$2" "$3" "${WALL[$name]}" "${CPU[$name]}" \
            "$(div "${CPU[$name]}" "${WALL[$name]}")" "$(mib "$((${RSS[$name]} * 1024))")" "${4:--}"
    fi
}
for t in 0 1; do
    row "analysis-$t" "(a) analysis of library-large" "$(threads_label $t)" "$(kv "$work/analysis-$t.out" ms)"
done
for t in 0 1; do
    row "fixed-$t" "(b) fixed render, end to end" "$(threads_label $t)" "$(phase_ms "fixed-$t" render)"
done
for t in 0 1; do
    row "variable-$t" "(c) variable render, end to end" "$(threads_label $t)" "$(phase_ms "variable-$t" render)"
done
for t in 0 1; do
    row "decode-$t" "parallel JPEG decode (yardstick)" "$(threads_label $t)" "$(kv "$work/decode-$t.out" ms)"
done
row jpegwrite "JPEG q90 write of the mosaic" 1 "$(kv "$work/jpegwrite.out" ms)"
row baseline "tesra-render --help (process floor)" 1 -
if ((peer)); then
    row peer-prepare "peer: metapixel-prepare 50x50" 1 -
    row peer-render "peer: metapixel --metapixel 100x75" 1 -
fi
echo
echo "timer ms: the program's own clock (analysis: the folder analysis alone; renders: the driver's"
echo "\"Image finale calculé en\", library loaded, JPEG not yet written; yardsticks: best timed run, while"
echo "their wall and CPU columns cover the tool's warm-up and repeated runs)."

# (d) phases
echo
echo "(d) phase times in ms from the driver's log (variable: per pass, then the sum)"
echo
runs=(fixed-0 fixed-1 variable-0 variable-1)
printf '| %-30s |' phase; for n in "${runs[@]}"; do printf ' %12s |' "$n"; done; echo
printf '|%s|' "$(printf -- '-%.0s' {1..32})"; for n in "${runs[@]}"; do printf '%s|' "--------------"; done; echo
vpasses=$(kv "$work/plan-variable.out" passes)
for ph in iniMoy echantiollonageRef determinationDetail determinationImgBase ecritureImgFinal passe render; do
    label=$ph
    [[ $ph == passe ]] && label="whole passes"
    [[ $ph == render ]] && label="render (Image finale)"
    printf '| %-30s |' "$label"
    for n in "${runs[@]}"; do printf ' %12s |' "$(ok "$n" && phase_ms "$n" "$ph" || true)"; done; echo
done
for ((p = 0; p < vpasses; p++)); do
    for ph in iniMoy echantiollonageRef determinationDetail determinationImgBase ecritureImgFinal; do
        printf '| %-30s |' "$ph, pass $p"
        for n in "${runs[@]}"; do
            [[ $n == variable-* ]] && printf ' %12s |' "$(ok "$n" && phase_ms "$n" "$ph" "$p" || true)" || printf ' %12s |' ""
        done; echo
    done
done

# memory
echo
echo "peak memory against what the render must keep (library pictures, variants of the largest pass"
echo "at 6 orientations, all block grids, the 24-bit final image), MiB"
echo
printf '| %-10s | %8s | %8s | %6s | %6s | %6s | %8s | %14s |\n' mode library variants grids final kept "peak" "peak / kept"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ------------ ---------- ---------- -------- -------- -------- ---------- ----------------
for mode in fixed variable; do
    peak=$(ok "$mode-0" && echo $((${RSS[$mode-0]} * 1024)) || true)
    printf '| %-10s | %8s | %8s | %6s | %6s | %6s | %8s | %14s |\n' "$mode" "$(mib "$(kept $mode library)")" \
        "$(mib "$(kept $mode variants)")" "$(mib "$(kept $mode grids)")" "$(mib "$(kept $mode final)")" \
        "$(mib "$(kept $mode total)")" "$(mib "$peak")" "$(div "$peak" "$(kept $mode total)")"
done

# ratios the performance work aims at
echo
echo "targets (all cores unless said)"
echo
e2e_peer=$( ((peer)) && ok peer-prepare && ok peer-render && awk -v a="${WALL[peer-prepare]}" -v b="${WALL[peer-render]}" 'BEGIN { printf "%.2f", a + b }' || true)
e2e_tesra=$(ok fixed-0 && echo "${WALL[fixed-0]}" || true)
printf '| %-62s | %10s | %12s |\n' measure value target
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..64})" ------------ --------------
printf '| %-62s | %10s | %12s |\n' "end to end: peer prepare + render, s" "${e2e_peer:--}" ""
printf '| %-62s | %10s | %12s |\n' "end to end: tesra-render fixed (analysis + render + save), s" "${e2e_tesra:--}" "< 3.5"
printf '| %-62s | %10s | %12s |\n' "  peer / tesra" "$(div "$e2e_peer" "$e2e_tesra")" ">= 15"
printf '| %-62s | %10s | %12s |\n' "render alone / JPEG q90 write of its output" \
    "$(div "$(phase_ms fixed-0 render)" "$(kv "$work/jpegwrite.out" ms)")" "<= 3"
printf '| %-62s | %10s | %12s |\n' "analysis / parallel decode of the same files" \
    "$(div "$(kv "$work/analysis-0.out" ms)" "$(kv "$work/decode-0.out" ms)")" "<= 2"
printf '| %-62s | %10s | %12s |\n' "  same, one thread each" \
    "$(div "$(kv "$work/analysis-1.out" ms)" "$(kv "$work/decode-1.out" ms)")" ""
for mode in fixed variable; do
    peak=$(ok "$mode-0" && echo $((${RSS[$mode-0]} * 1024)) || true)
    printf '| %-62s | %10s | %12s |\n' "peak memory / kept, $mode render" "$(div "$peak" "$(kept $mode total)")" "<= 1.25"
done

failed=0
for n in "${!STATUS[@]}"; do ok "$n" || failed=1; done
if ((failed)); then
    echo
    echo "some runs failed; their last stderr lines:"
    for n in "${!STATUS[@]}"; do
        ok "$n" || echo "  $n (exit ${STATUS[$n]}): $(grep -av '^\s*$' "$work/$n.err" | tail -1)"
    done
fi
exit "$failed"
