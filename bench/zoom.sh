#!/usr/bin/env bash
# bench/zoom.sh [--repeat N] [--threads N] [--quality Q] [CORPUS] [BUILD]
# The zoomable export of a 356 MP mosaic (reference.jpg of the corpus in 320 x 240 tiles of 68 px,
# from library/) beside the writing of its JPEG, drawn band by band from the same render decisions:
# the JPEG alone, the JPEG and the folder together as tesra-render --web-zoom writes them (each band
# drawn once for both), the folder alone, the pyramid alone; then the bytes of the export's first view in headless Chromium. Each measure runs in
# a process of its own under /usr/bin/time; the fastest of N rounds (default 3), the rounds
# interleaved so that a busy moment of the machine hits both alike. See bench/README.md.
set -euo pipefail
repeat=3 threads=0 quality=80
while [[ ${1:-} == --* ]]; do
    case $1 in
    --repeat) repeat=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --quality) quality=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
corpus=${1:-/work/corpus}
build=${2:-$(dirname "$0")/../build-bench}
tool=$build/bench/tesra-bench-zoom
[[ -x $tool ]] || { echo "build $tool first (cmake --build $build --target tesra-bench-zoom)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat "$corpus"/library/* >/dev/null

measure() { # what -> "wall_s cpu_s peak_MiB ms"
    local what=$1 log=$out/$what.time
    /usr/bin/time -f '%e %U %S %M' -o "$log" "$tool" --threads "$threads" --what "$what" --quality "$quality" \
        --block-size 10 --tile-size 68 --border 0 "$corpus/reference.jpg" "$corpus/library" "$out/files" >"$out/$what.txt"
    read -r wall user sys rss <"$log"
    echo "$(grep "^${what}_ms=" "$out/$what.txt" | cut -d= -f2) $(echo "$user + $sys" | bc) $((rss / 1024))"
}

best() { sort -n | head -1; }
declare -A ms cpu peak
for what in jpeg both zoom pyramid; do ms[$what]=""; cpu[$what]=""; peak[$what]=0; done
for ((r = 0; r < repeat; ++r)); do
    for what in jpeg both zoom pyramid; do
        read -r m c p <<<"$(measure "$what")"
        ms[$what]+="$m"$'\n'; cpu[$what]+="$c"$'\n'; (( p > peak[$what] )) && peak[$what]=$p
    done
done
grep -E '^(width|height|tiles|photos)=' "$out/zoom.txt"
printf '| what | its own time (ms, best of %d) | process CPU (s, best) | peak memory (MiB, worst) |\n|---|---|---|---|\n' "$repeat"
for what in jpeg both zoom pyramid; do
    printf '| %s | %s | %s | %s |\n' "$what" "$(echo -n "${ms[$what]}" | best)" "$(echo -n "${cpu[$what]}" | best)" "${peak[$what]}"
done
j=$(echo -n "${ms[jpeg]}" | best) b=$(echo -n "${ms[both]}" | best) z=$(echo -n "${ms[zoom]}" | best)
echo "added by the zoomable folder / jpeg = ($b - $j) / $j = $(echo "scale=2; ($b - $j) / $j" | bc)"
echo "zoomable folder alone / jpeg = $(echo "scale=2; $z / $j" | bc)"
/usr/bin/python3 "$(dirname "$0")/zoomview.py" "$out/files/reference_Mosaic_web" | tail -2
