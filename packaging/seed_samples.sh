# seed_samples.sh: seeds a working folder of the simulator once, for the
# launcher (ecg-simulator) and `make run`. Run with sh:
#
#   sh seed_samples.sh SAMPLES FOLDER [DEFAULT]
#
# copies every SAMPLES/*.dat into FOLDER and DEFAULT (or, when it is
# missing, the first sample) to FOLDER/default.dat, then marks the folder
# seeded (FOLDER/.seeded); a seeded folder is left as it is. Each copy is
# made in a temporary folder inside FOLDER and renamed into place only when
# it is complete, and the mark is made only once every copy is, so a full
# disk leaves no part of a sample behind and the next run completes the
# folder. A file of a sample's name is kept, unless it is the start of the
# sample alone (a copy cut short by an earlier seeding). Exits 1, saying
# why, when a copy fails.
set -eu

samples=$1
dir=$2
first=${3-}
me=${0##*/}

[ ! -e "$dir/.seeded" ] || exit 0
mkdir -p "$dir"

work=
cleanup() { if [ -n "$work" ]; then rm -rf "$work"; fi; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d "$dir/.seeding.XXXXXX")

# Whether FILE holds the first bytes of SAMPLE and nothing else, fewer than
# all of them.
cut_short() {
  have=$(wc -c < "$1")
  want=$(wc -c < "$2")
  [ "$have" -lt "$want" ] && head -c "$have" "$2" | cmp -s - "$1"
}

# Copies SAMPLE to FOLDER/NAME, whole or not at all.
seed() {
  if [ -e "$dir/$2" ] && ! cut_short "$dir/$2" "$1"; then return 0; fi
  if cp "$1" "$work/$2" && chmod u+w "$work/$2" && sync "$work/$2" && mv -f "$work/$2" "$dir/$2"; then
    return 0
  fi
  as=
  [ "${1##*/}" = "$2" ] || as=" as $2"
  echo "$me: $dir: cannot copy ${1##*/} there$as (is the disk full?); the next start copies what is missing" >&2
  exit 1
}

for f in "$samples"/*.dat; do
  [ -e "$f" ] || continue
  seed "$f" "${f##*/}"
  [ -e "$first" ] || first=$f
done
[ ! -e "$first" ] || seed "$first" default.dat
: > "$work/.seeded" && mv -f "$work/.seeded" "$dir/.seeded" || {
  echo "$me: $dir: cannot mark the folder seeded (is the disk full?)" >&2
  exit 1
}
