#!/usr/bin/env bash
# Makes screenshots/main-window.png, the screenshot of the AppStream metadata: the main window of a
# built tesra under a virtual X server, with a reference picture chosen and two library folders.
# Run by hand after a change to the window (needs xvfb, x11-utils and imagemagick):
#   bash packaging/make-screenshot.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tesra="$build/app/tesra"
[[ -x $tesra ]] || { echo "no $tesra: build the project first" >&2; exit 1; }
convert=/usr/bin/convert
for tool in Xvfb xwininfo "$convert" /usr/bin/import; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# A short fixed folder, since the window shows the reference's path.
work=/tmp/Photos
[[ ! -e $work ]] || { echo "$work is in the way: remove it first" >&2; exit 1; }
mkdir "$work"
xvfb_pid=""
tesra_pid=""
cleanup() {
    [[ -n $tesra_pid ]] && kill "$tesra_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Pictures made here, the same at every run: a reference and two folders of plain photos-to-be.
"$convert" -size 1200x800 -seed 7 plasma:orange-steelblue -blur 0x6 \
    \( -size 1200x800 radial-gradient:white-black -level 0,140% \) -compose multiply -composite \
    "$work/Coucher de soleil.jpg"
mkdir -p "$work/Vacances 2024" "$work/Famille"
for i in $(seq 0 39); do
    hue=$(( i * 9 ))
    folder="$work/Vacances 2024"; (( i % 3 == 0 )) && folder="$work/Famille"
    "$convert" -size 160x120 -seed "$i" plasma:"hsl($hue,70%,55%)"-"hsl($(( (hue + 40) % 360 )),60%,35%)" \
        "$folder/photo$(printf %02d "$i").jpg"
done
mkdir -p "$work/settings"
# Not a first start, so that the connection explanation stays closed.
printf 'nbExecution=3\nconnexion=false\n' > "$work/settings/settings.ini"

display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xwininfo -display "$display" -root >/dev/null 2>&1 && break; sleep 0.1; done

cd "$work"
DISPLAY="$display" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=xcb \
    "$tesra" --settings-dir "$work/settings" "$work/Famille" "$work/Vacances 2024" \
    "$work/Coucher de soleil.jpg" >"$work/tesra.log" 2>&1 &
tesra_pid=$!

# The main window, once it is mapped and has stayed the same for a moment.
window=""
for _ in $(seq 100); do
    sleep 0.2
    window="$(xwininfo -display "$display" -root -tree | awk '/"Tesra/ && /[0-9]+x[0-9]+/ {print $1; exit}')"
    [[ -n $window ]] && break
done
[[ -n $window ]] || { echo "the window did not appear" >&2; cat "$work/tesra.log" >&2; exit 1; }
sleep 2
DISPLAY="$display" /usr/bin/import -window "$window" "$work/shot.png"
"$convert" "$work/shot.png" -strip "$here/screenshots/main-window.png"
echo "wrote $here/screenshots/main-window.png ($("$convert" "$here/screenshots/main-window.png" -format %wx%h info:))"
