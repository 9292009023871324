#!/usr/bin/env bash
# make-twins.sh CORPUS N DIR [JOBS]: a large library of different pictures for scale runs, where
# make-biglib.sh's hard links give N copies of every picture. Folder DIR/c000 holds CORPUS's
# library-large/ itself (hard links, so a run on c000 is a run on library-large); folders c001 to
# c(N-1) hold, for every picture, a twin of its own: the picture shrunk to at most 512 px (disk),
# cut by up to 8 % on two sides (a corner that changes with the folder) and its brightness, saturation and hue moved by a few per
# cent, written as a JPEG of quality 88 (ImageMagick's convert, one process per picture for all
# its twins, JOBS of them at once, default 6). Every file has signatures of its own, so the
# distance rule and the search meet N x 2000 different pictures, near twins of 2000 photos.
# N = 50 makes 100,000 pictures. By hand only (bench/likeness-scale.sh).
set -euo pipefail
corpus=${1:?usage: make-twins.sh CORPUS N DIR [JOBS]}
n=${2:?usage: make-twins.sh CORPUS N DIR [JOBS]}
dir=${3:?usage: make-twins.sh CORPUS N DIR [JOBS]}
jobs=${4:-6}
command -v convert >/dev/null || { echo "make-twins.sh: needs ImageMagick's convert (apt-get install imagemagick)" >&2; exit 1; }
[[ -d $corpus/library-large ]] || { echo "make-twins.sh: no $corpus/library-large (make-corpus.sh)" >&2; exit 1; }
((n >= 1)) || { echo "make-twins.sh: N must be at least 1" >&2; exit 1; }
mkdir -p "$dir"
for ((i = 0; i < n; i++)); do mkdir -p "$dir/c$(printf '%03d' "$i")"; done
for f in "$corpus"/library-large/*; do
    [[ -e $dir/c000/${f##*/} ]] || ln "$f" "$dir/c000/${f##*/}"
done
twins() {
    local f=$1 n=$2 dir=$3 name=${1##*/} args=() i b s h cx cy gravity out
    for ((i = 1; i < n; i++)); do
        out=$dir/c$(printf '%03d' "$i")/$name
        [[ -e $out ]] && continue
        b=$((94 + (i * 7) % 13)) s=$((90 + (i * 11) % 21)) h=$((97 + (i * 5) % 7))
        cx=$(((i * 3) % 9)) cy=$(((i * 5) % 9))
        gravity=NorthWest
        ((i % 2)) && gravity=SouthEast
        args+=(\( mpr:a -gravity $gravity -crop $((100 - cx))%x$((100 - cy))%+0+0 +repage -modulate $b,$s,$h
            -quality 88 -write "jpg:$out.part" +delete \))
    done
    ((${#args[@]})) || return 0
    convert "$f" -resize "512x512>" -write mpr:a +delete "${args[@]}" null: 2>/dev/null || true
    for ((i = 1; i < n; i++)); do
        out=$dir/c$(printf '%03d' "$i")/$name
        [[ ! -e $out.part ]] || mv "$out.part" "$out"
    done
}
export -f twins
printf '%s\0' "$corpus"/library-large/* | xargs -0 -P "$jobs" -I{} bash -c 'twins "$1" "$2" "$3"' _ {} "$n" "$dir"
echo "$dir: $(find "$dir" -type f -name '*.jpg' | wc -l) pictures in $n folders"
