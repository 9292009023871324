#!/usr/bin/env bash
# bench/scale.sh [options] BIGLIB [BUILD] — the table of large libraries (see bench/README.md).
#
#   BIGLIB  made by make-biglib.sh: folders c000, c001, ... of 2,000 pictures each
#   BUILD   a Release build holding cli/tesra-render and bench/tesra-bench-windowstart
#           (default build-bench beside this script's parent; built here unless --no-build)
#
# Options:
#   --sizes "2000 20000 100000"   library sizes to run, multiples of 2,000 (default those three)
#   --reference FILE              the reference (default /work/corpus/reference.jpg)
#   --no-build                    use the binaries in BUILD as they are
#   --keep                        keep the work directory and print its path
#
# For every size: the fixed automatic render end to end (tesra-render --orientation all --distance 1
# --color 2, all cores) with a cold index (an empty cache folder) and then warm (the same folder
# again), and the window's start with those folders in settings.ini, cold and warm. The cache
# folder is a fresh XDG_CACHE_HOME per size, so the index's size on disk is measured too.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
sizes="2000 20000 100000" ref=/work/corpus/reference.jpg build_it=1 keep=0
positional=()
while (($#)); do
    case $1 in
        --sizes) sizes=${2:?}; shift ;;
        --reference) ref=${2:?}; shift ;;
        --no-build) build_it=0 ;;
        --keep) keep=1 ;;
        -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "scale.sh: unknown option $1" >&2; exit 2 ;;
        *) positional+=("$1") ;;
    esac
    shift
done
biglib=${positional[0]:?usage: bench/scale.sh [options] BIGLIB [BUILD]}
build=${positional[1]:-$repo/build-bench}
biglib=$(cd "$biglib" && pwd)
mkdir -p "$build" && build=$(cd "$build" && pwd)
if ((build_it)); then
    [[ -f $build/CMakeCache.txt ]] || cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j8 --target tesra-render tesra-bench-windowstart >/dev/null
fi
render=$build/cli/tesra-render
start=$build/bench/tesra-bench-windowstart
[[ -x $render && -x $start ]] || { echo "scale.sh: $build lacks tesra-render or tesra-bench-windowstart" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tesra-scale.XXXXXX")
if ((keep)); then trap 'echo "work directory kept: $work" >&2' EXIT; else trap 'rm -rf "$work"' EXIT; fi
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="default.debug=true"

to_seconds() { awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f", s }' <<<"$1"; }
wall() { to_seconds "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1")"; }
peak() { awk '/Maximum resident set size/ { printf "%.0f", $NF / 1024 }' "$1"; }
finale() { grep -a -o -E 'Image finale calcul[^:]* en *: *[0-9]+' "$1" | sed 's/.*: *//' | tail -1; }
kv() { sed -n "/^$2=/{s/^$2=//p;q}" "$1"; }

commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo "not a git checkout")
echo "Tesra scale benchmark, $(date -u +%F), $repo ($commit)"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "render: tesra-render --orientation all --distance 1 --color 2 (fixed, automatic), all cores"
echo
printf '| %9s | %-5s | %8s | %9s | %11s | %13s | %14s | %14s |\n' pictures index "render s" "peak MiB" "finale ms" \
    "window start" "index MiB" "index B / pic"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ----------- ------- ---------- ----------- ------------- --------------- ---------------- ----------------
cat "$ref" >/dev/null
for n in $sizes; do
    folders=$((n / 2000))
    dirs=()
    for ((i = 0; i < folders; i++)); do dirs+=("$biglib/c$(printf '%03d' "$i")"); done
    cache=$work/cache-$n
    mkdir -p "$cache" "$work/out-$n-cold" "$work/out-$n-warm" "$work/win-$n"
    {
        echo "[General]"; echo "nbExecution=3"; echo "connexion=false"; echo "[BaseDirPath]"; echo "nbDir=$folders"
        for ((i = 0; i < folders; i++)); do echo "dir$i=${dirs[$i]}"; done
    } >"$work/win-$n/settings.ini"
    cat "${dirs[@]/%//*}" >/dev/null 2>&1 || true   # the files come from the page cache in every run
    for state in cold warm; do
        XDG_CACHE_HOME=$cache /usr/bin/time -v -o "$work/$n-$state.time" "$render" -q -o "$work/out-$n-$state" --orientation all \
            --distance 1 --color 2 "$ref" "${dirs[@]}" >"$work/$n-$state.out" 2>"$work/$n-$state.err" ||
            echo "scale.sh: render $n $state failed: $(tail -1 "$work/$n-$state.err")" >&2
    done
    size_before=$(du -sb "$cache" | cut -f1)
    # The window: first with an empty cache folder of its own, then with the render's warm one.
    mkdir -p "$work/wincache-$n"
    for state in cold warm; do
        c=$cache; [[ $state == cold ]] && c=$work/wincache-$n
        (cd "$work/win-$n" && XDG_CACHE_HOME=$c "$start" >"$work/win-$n-$state.out" 2>"$work/win-$n-$state.err") ||
            echo "scale.sh: window start $n $state failed" >&2
    done
    for state in cold warm; do
        printf '| %9s | %-5s | %8s | %9s | %11s | %13s | %14s | %14s |\n' "$n" "$state" "$(wall "$work/$n-$state.time")" \
            "$(peak "$work/$n-$state.time")" "$(finale "$work/$n-$state.err")" \
            "$(kv "$work/win-$n-$state.out" responsive_ms) ms" \
            "$(awk -v b="$size_before" 'BEGIN { printf "%.1f", b / 1048576 }')" \
            "$(awk -v b="$size_before" -v n="$n" 'BEGIN { printf "%.0f", b / n }')"
    done
    md5sum "$work/out-$n-"*/*.jpg | sed "s|$work/||" >>"$work/mosaics.md5"
    rm -rf "$cache" "$work/wincache-$n"
done
echo
echo "mosaics (md5):"; sed 's/^/    /' "$work/mosaics.md5"
