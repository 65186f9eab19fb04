#!/usr/bin/env bash
# Times `rowdecode decode IMAGE.tif -o OUT.png` against `vips copy IMAGE.tif
# OUT.png` on generated TIFFs (8-bit RGB, LZW strips): photo-like ones
# (smooth colour fields with a little noise) of several sizes, and a graphic,
# the demo's contact sheet tiled 2 x 8. It prints three tables:
#  - stages: where one thread's time goes in the command's decode of the
#    3072x8192 photo and of the graphic (rowdecode_png_stages), and what
#    each PNG level makes of their rows;
#  - PNG levels: one thread (--threads 1, VIPS_CONCURRENCY=1), the median
#    CPU seconds (user + sys) and the PNG's bytes for every --compression
#    level 0 to 9 and for vips copy at its default and at [compression=9],
#    with their ratios to vips' default, both images in the same run;
#  - all cores: for each photo-like size, the median wall time and peak
#    resident memory of several runs and the output's bytes.
# The images are made with vips (Debian: libvips-tools), which is also the
# command compared against; /usr/bin/time (Debian: time) measures. For
# steady single-thread figures run it on a CPU of its own (taskset -c N).
# FORMATS names the outputs of the all-cores table (default png), each
# against vips's writer of the same format with the same options (PNG's
# levels are not zlib's, so vips's own default):
#   png   rowdecode's default                vips  .png
#   tif   rowdecode's default (Deflate 6)    vips  .tif[compression=deflate,predictor=horizontal,level=6]
#   jpg   rowdecode's default (Q 90, 4:2:0)  vips  .jpg[Q=90,subsample-mode=on]
#   ppm   rowdecode                          vips  .ppm
#   pam   rowdecode (vips writes no PAM)
#
#   bench/cli_vs_vips.sh [BUILD_DIR [RUNS [FORMATS]]]    default build/default, 3 runs, png
#   bench/cli_vs_vips.sh build/default 1 "png tif jpg ppm pam"
#
# ROWDECODE_BENCH_DIR names the directory for the images (default: a new one
# under TMPDIR, removed at the end); it needs about 2 GB.
set -euo pipefail

build=${1:-build/default}
runs=${2:-3}
formats=${3:-png}
rowdecode=$build/lib/rowdecode
[[ -x $rowdecode ]] || { echo "no $rowdecode: build first" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is needed to make the images (apt-get install libvips-tools)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 1; }

if [[ -n ${ROWDECODE_BENCH_DIR:-} ]]; then
  work=$ROWDECODE_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/rowdecode-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

# A 6144x16384 photo-like image: three Perlin fields of different cell sizes
# as red, green and blue, spread over 8 to 248, with Gaussian noise of
# sigma 0.5; smaller sizes are crops of it, the taller one it four times over.
make_images() {
  local w=6144 h=16384 c
  [[ -f $work/sheet2x8.tif ]] && return
  for c in 1:512 2:384 3:640; do
    vips perlin "$work/p${c%%:*}.v" $w $h --cell-size "${c##*:}" --seed "${c%%:*}"
  done
  vips bandjoin "$work/p1.v $work/p2.v $work/p3.v" "$work/rgb.v"
  vips linear "$work/rgb.v" "$work/lin.v" 120 128
  vips gaussnoise "$work/noise.v" $w $h --sigma 0.5 --mean 0
  vips add "$work/lin.v" "$work/noise.v" "$work/sum.v"
  vips cast "$work/sum.v" "$work/photo.v" uchar
  rm -f "$work"/p?.v "$work/rgb.v" "$work/lin.v" "$work/noise.v" "$work/sum.v"
  vips tiffsave "$work/photo.v" "$work/6144x16384.tif" --compression lzw
  vips crop "$work/photo.v" "$work/mid.v" 0 0 3072 8192
  vips tiffsave "$work/mid.v" "$work/3072x8192.tif" --compression lzw
  vips crop "$work/photo.v" "$work/small.v" 0 0 1536 4096
  vips tiffsave "$work/small.v" "$work/1536x4096.tif" --compression lzw
  vips replicate "$work/photo.v" "$work/tall.v" 1 4
  vips tiffsave "$work/tall.v" "$work/6144x65536.tif" --compression lzw
  rm -f "$work/photo.v" "$work/mid.v" "$work/small.v" "$work/tall.v"
  # The graphic: the demo's contact sheet (3152x1072), 2 across and 8 down.
  "$rowdecode" demo -o "$work/demo" >/dev/null
  vips replicate "$work/demo/contact-sheet.png" "$work/sheet.v" 2 8
  vips tiffsave "$work/sheet.v" "$work/sheet2x8.tif" --compression lzw
  rm -rf "$work/demo" "$work/sheet.v"
}

# The median of the arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs "$@" $runs times; prints the median seconds and the median peak MiB.
measure() {
  local seconds=() mib=() i line
  for ((i = 0; i < runs; ++i)); do
    line=$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -1)
    seconds+=("${line% *}")
    mib+=("$(awk -v k="${line#* }" 'BEGIN {printf "%.1f", k / 1024}')")
  done
  echo "$(median "${seconds[@]}") $(median "${mib[@]}")"
}

# Runs "$@" $runs times; prints the median CPU seconds, user + sys.
measure_cpu() {
  local seconds=() i line
  for ((i = 0; i < runs; ++i)); do
    line=$(/usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1)
    seconds+=("$(awk -v u="${line% *}" -v s="${line#* }" 'BEGIN {printf "%.2f", u + s}')")
  done
  median "${seconds[@]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

# vips's target of the same format and options as rowdecode's output.
vips_target() {
  case $1 in
    png) echo "$work/vips.png" ;;
    tif) echo "$work/vips.tif[compression=deflate,predictor=horizontal,level=6]" ;;
    jpg) echo "$work/vips.jpg[Q=90,subsample-mode=on]" ;;
    ppm) echo "$work/vips.ppm" ;;
    *) ;;
  esac
}

make_images
stages=$build/bench/rowdecode_png_stages
if [[ -x $stages ]]; then
  echo "== stages, one thread"
  for image in 3072x8192 sheet2x8; do
    "$stages" "$work/$image.tif" "$runs"
    echo
  done
else
  echo "(no $stages: the stages table is left out)"
fi

echo "== PNG levels, one thread"
printf '%-10s %-22s %8s %8s %12s %8s\n' image command cpu_s cpu/vips png_bytes bytes/vips
for image in 3072x8192 sheet2x8; do
  tif=$work/$image.tif
  vc=$(VIPS_CONCURRENCY=1 measure_cpu vips copy "$tif" "$work/vips.png")
  vb=$(stat -c %s "$work/vips.png")
  printf '%-10s %-22s %8s %8s %12s %8s\n' "$image" "vips copy" "$vc" 1.000 "$vb" 1.000
  v9c=$(VIPS_CONCURRENCY=1 measure_cpu vips copy "$tif" "$work/vips.png[compression=9]")
  v9b=$(stat -c %s "$work/vips.png")
  printf '%-10s %-22s %8s %8s %12s %8s\n' "$image" "vips [compression=9]" "$v9c" \
    "$(ratio "$v9c" "$vc")" "$v9b" "$(ratio "$v9b" "$vb")"
  for level in default 0 1 2 3 4 5 6 7 8 9; do
    option=()
    [[ $level == default ]] || option=(--compression "$level")
    rc=$(measure_cpu "$rowdecode" decode --quiet --threads 1 "${option[@]}" "$tif" \
      -o "$work/rowdecode.png")
    rb=$(stat -c %s "$work/rowdecode.png")
    printf '%-10s %-22s %8s %8s %12s %8s\n' "$image" "rowdecode $level" "$rc" \
      "$(ratio "$rc" "$vc")" "$rb" "$(ratio "$rb" "$vb")"
  done
  rm -f "$work/vips.png" "$work/rowdecode.png"
done

echo
echo "== all cores"
printf '%-11s %-4s %-9s %8s %9s %12s %8s\n' image fmt command seconds peak_MiB bytes bytes/vips
for size in 1536x4096 6144x16384 6144x65536; do
  tif=$work/$size.tif
  for format in $formats; do
    # JPEG holds at most 65500 rows, as libjpeg writes it.
    if [[ $format == jpg && ${size#*x} -gt 65500 ]]; then
      printf '%-11s %-4s %-9s %8s %9s %12s %8s\n' "$size" "$format" "(too tall for JPEG)" - - - -
      continue
    fi
    target=$(vips_target "$format")
    if [[ -n $target ]]; then
      read -r vs vm < <(measure vips copy "$tif" "$target")
      vb=$(stat -c %s "$work/vips.$format")
      printf '%-11s %-4s %-9s %8s %9s %12s %8s\n' "$size" "$format" vips "$vs" "$vm" "$vb" 1.000
    fi
    read -r rs rm < <(measure "$rowdecode" decode --quiet "$tif" -o "$work/rowdecode.$format")
    rb=$(stat -c %s "$work/rowdecode.$format")
    printf '%-11s %-4s %-9s %8s %9s %12s %8s\n' "$size" "$format" rowdecode "$rs" "$rm" "$rb" \
      "$([[ -n $target ]] && awk -v a="$rb" -v b="$vb" 'BEGIN {printf "%.3f", a / b}' || echo -)"
    rm -f "$work/vips.$format" "$work/rowdecode.$format"
  done
done
