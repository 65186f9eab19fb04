#!/usr/bin/env bash
# Times one `rowdecode decode IMAGE.tif... -o DIR/` run over a batch of
# photo-like TIFFs (8-bit RGB, LZW strips, 1.4 to 2.4 megapixels, crops of
# a larger picture) against a shell loop of one `rowdecode decode` per
# image, a shell loop of `vips copy` and one `mogrify` over all of them,
# each writing PNGs at its own default compression (rowdecode's levels are
# not zlib's, so the bytes of the PNGs each wrote stand beside its times).
# Prints for each the median wall time and CPU time (user + system) of
# several runs, the ratios to the batch run, and the PNGs' bytes. vips (Debian: libvips-tools) makes the images;
# ImageMagick's mogrify (imagemagick) and /usr/bin/time (time) are needed.
#
#   bench/batch_vs_loops.sh [BUILD_DIR [RUNS [IMAGES [PICTURE]]]]
#     default build/default, 5 runs, 50 images; PICTURE is the TIFF that the
#     images are cropped from (default: a photo-like 3072x8192 made here)
#
# Run it under taskset to time it on given cores; every command takes the
# cores of its affinity mask. ROWDECODE_BENCH_DIR names the directory for
# the images (default: a new one under TMPDIR, removed at the end).
set -euo pipefail

build=${1:-build/default}
runs=${2:-5}
count=${3:-50}
picture=${4:-}
rowdecode=$(cd "$build/lib" && pwd)/rowdecode
[[ -x $rowdecode ]] || { echo "no $rowdecode: build first" >&2; exit 1; }
for tool in vips mogrify; do
  command -v $tool >/dev/null || { echo "$tool is needed (libvips-tools, imagemagick)" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

if [[ -n ${ROWDECODE_BENCH_DIR:-} ]]; then
  work=$ROWDECODE_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/rowdecode-batch-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# The picture, copied (or made: Perlin fields with a little noise, as
# cli_vs_vips.sh makes them), then `count` crops of it, their areas evenly
# from 1.4 to 2.4 megapixels, their widths and places spread over it.
make_images() {
  [[ -f $work/in/$(printf 'photo%02d.tif' $((count - 1))) ]] && return
  mkdir -p "$work/in"
  if [[ -n $picture ]]; then
    cp "$picture" "$work/picture.tif"
  else
    local c
    for c in 1:128 2:96 3:160; do
      vips perlin "$work/p${c%%:*}.v" 3072 8192 --cell-size "${c##*:}" --seed "${c%%:*}"
    done
    vips bandjoin "$work/p1.v $work/p2.v $work/p3.v" "$work/rgb.v"
    vips linear "$work/rgb.v" "$work/lin.v" 120 128
    vips gaussnoise "$work/noise.v" 3072 8192 --sigma 0.5 --mean 0
    vips add "$work/lin.v" "$work/noise.v" "$work/sum.v"
    vips cast "$work/sum.v" "$work/picture.tif[compression=lzw]" uchar
    rm -f "$work"/*.v
  fi
  local width height i w h
  width=$(vipsheader -f width "$work/picture.tif")
  height=$(vipsheader -f height "$work/picture.tif")
  for ((i = 0; i < count; ++i)); do
    w=$((1200 + i * 97 % 400))
    h=$(((1400000 + 1000000 * i / (count > 1 ? count - 1 : 1)) / w))
    vips crop "$work/picture.tif" "$work/in/$(printf 'photo%02d.tif' $i)[compression=lzw]" \
      $((i * 131 % (width - w))) $((i * 211 % (height - h))) $w $h
  done
}

# The median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# The ways of converting every image of in/ into PNGs in out/.
convert_all() {
  local f
  case $1 in
    batch) "$rowdecode" decode --quiet in/*.tif -o out/ ;;
    rowdecode-loop) for f in in/*.tif; do "$rowdecode" decode --quiet "$f" -o "out/$(basename "${f%.tif}").png"; done ;;
    vips-loop) for f in in/*.tif; do vips copy "$f" "out/$(basename "${f%.tif}").png"; done ;;
    mogrify) mogrify -path out -format png in/*.tif ;;
  esac
}
export -f convert_all
export rowdecode

make_images
cd "$work"
ways=(batch rowdecode-loop vips-loop mogrify)
declare -A wall cpu bytes
for way in "${ways[@]}"; do wall[$way]=""; cpu[$way]=""; done
# The ways take turns, run after run, so that the machine's load falls on
# each alike.
for ((r = 0; r < runs; ++r)); do
  for way in "${ways[@]}"; do
    rm -rf out && mkdir out
    line=$(/usr/bin/time -f '%e %U %S' bash -c "convert_all $way" 2>&1 >/dev/null | tail -1)
    read -r e u s <<<"$line"
    wall[$way]+=" $e"
    cpu[$way]+=" $(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')"
    [[ $(ls out | wc -l) -eq $count ]] || { echo "$way wrote $(ls out | wc -l) of $count PNGs" >&2; exit 1; }
    bytes[$way]=$(cat out/*.png | wc -c)
  done
done

mp=$(for f in in/*.tif; do echo "$(vipsheader -f width "$f") $(vipsheader -f height "$f")"; done |
     awk '{s += $1 * $2} END {printf "%.1f", s / 1e6}')
echo "$count images, $mp megapixels; medians of $runs runs"
printf '%-15s %9s %9s %11s %11s %12s\n' way wall_s cpu_s wall/batch cpu/batch png_bytes
bw=$(median ${wall[batch]}) bc=$(median ${cpu[batch]})
for way in "${ways[@]}"; do
  w=$(median ${wall[$way]}) c=$(median ${cpu[$way]})
  printf '%-15s %9.2f %9.2f %11.2f %11.2f %12s\n' "$way" "$w" "$c" \
    "$(awk -v a="$w" -v b="$bw" 'BEGIN {print a / b}')" "$(awk -v a="$c" -v b="$bc" 'BEGIN {print a / b}')" \
    "${bytes[$way]}"
done
