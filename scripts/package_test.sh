#!/usr/bin/env bash
# Installs and packages the built tree and checks the result:
#  1. `cmake --install` with DESTDIR and PREFIX /usr/local lays out every
#     file the programs, the menu and man(1) need, the desktop entry and
#     AppStream metainfo pass their validators (desktop-file-validate,
#     appstream-util validate-relax), and `make uninstall`
#     (scripts/uninstall.sh) takes back those files and nothing else;
#  2. the Debian package from CPack is named and versioned by Debian's
#     rules, depends on the shared libraries it links and the sheets' font,
#     and lintian reports no error on it and no warning but the one of
#     every first upload (initial-upload-closes-no-bugs);
#  3. unpacked with dpkg -x into a temporary root, both programs run from
#     there, the course's lessons and every example of ecg-tool's manual
#     page and of the README run as written, and the launcher seeds the
#     per-user working folder once.
# Usage: scripts/package_test.sh [BUILD]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
check() {  # check WHAT COMMAND...: runs the command, reports a failure
  local what=$1
  shift
  if "$@"; then return 0; fi
  echo "package_test: FAILED: $what" >&2
  failures=$((failures + 1))
}

# 1. make install DESTDIR=... layout.
DESTDIR=$tmp/dest cmake --install "$build" --prefix /usr/local > /dev/null
layout=(
  bin/ecgsim bin/ecg-tool bin/ecg-simulator
  share/ecg-simulator/samples/ptb_mi.dat share/ecg-simulator/samples/mit100_normal.dat
  share/ecg-simulator/samples/vt_alarm.dat share/ecg-simulator/seed_samples.sh
  share/man/man1/ecgsim.1.gz share/man/man1/ecg-tool.1.gz share/man/man1/ecg-simulator.1.gz
  share/applications/ecg-simulator.desktop share/icons/hicolor/scalable/apps/ecg-simulator.svg
  share/metainfo/io.github.ecg_simulator.EcgSimulator.metainfo.xml
  share/doc/ecg-simulator/copyright share/doc/ecg-simulator/changelog.Debian.gz
  share/doc/ecg-simulator/README.samples.md share/doc/ecg-simulator/synth.md
  share/ecg-simulator/lessons/1-grid/lesson.txt share/ecg-simulator/lessons/1-grid/mit100_normal.dat
)
for f in "${layout[@]}"; do check "installed $f" test -f "$tmp/dest/usr/local/$f"; done
for f in bin/ecgsim bin/ecg-tool bin/ecg-simulator; do check "$f is executable" test -x "$tmp/dest/usr/local/$f"; done
check "samples installed as in samples/" cmp -s samples/ptb_mi.dat "$tmp/dest/usr/local/share/ecg-simulator/samples/ptb_mi.dat"
check "manual page of ecg-tool lists its subcommands" \
  sh -c "zcat '$tmp/dest/usr/local/share/man/man1/ecg-tool.1.gz' | grep -q '^\.SS play'"
# The manual pages: clean for man, at most 80 columns wide at 80, and the
# sections a reader looks for.
man_dir=$tmp/dest/usr/local/share/man/man1
for page in ecgsim ecg-tool ecg-simulator; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_dir/$page.1.gz" 2>&1 > /dev/null || true)
  check "man $page: no warnings: $warnings" test -z "$warnings"
  width=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_dir/$page.1.gz" 2> /dev/null | LC_ALL=C.UTF-8 wc -L)
  check "man $page fits 80 columns (widest line $width)" test "$width" -le 80
  # And in bytes, as a byte-counting tool (awk, a C locale) measures it:
  # typographic quotes take three.
  bytes=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_dir/$page.1.gz" 2> /dev/null | LC_ALL=C wc -L)
  check "man $page fits 80 bytes a line (widest line $bytes)" test "$bytes" -le 80
done
page_text() { LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man_dir/$1.1.gz" 2> /dev/null; }
for section in "MENUS AND KEYS" "LEAD, NOISE AND FILTER CODES" FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  check "man ecgsim has $section" grep -qx "$section" <<< "$(page_text ecgsim)"
done
for word in default.dat tt.tmp ECG_NO_POINTER "band-reject, 23.5 to 26.5 Hz"; do
  check "man ecgsim names $word" grep -qF "$word" <<< "$(page_text ecgsim)"
done
for section in SUBCOMMANDS "EXIT STATUS" EXAMPLES; do
  check "man ecg-tool has $section" grep -qx "$section" <<< "$(page_text ecg-tool)"
done
check "man ecg-tool: SEE ALSO entries apart" grep -qx '       ecgsim(1), ecg-simulator(1)' <<< "$(page_text ecg-tool)"
check "man ecgsim: SEE ALSO entries apart" grep -qx '       ecg-simulator(1), ecg-tool(1)' <<< "$(page_text ecgsim)"
check "desktop entry runs the launcher" grep -qx 'Exec=ecg-simulator' "$tmp/dest/usr/local/share/applications/ecg-simulator.desktop"
# What the menu and software centres read: no error, no warning, no hint.
desktop_report=$(desktop-file-validate "$tmp/dest/usr/local/share/applications/ecg-simulator.desktop" 2>&1) ||
  desktop_report="failed: $desktop_report"
check "desktop-file-validate says nothing: $desktop_report" test -z "$desktop_report"
metainfo=$tmp/dest/usr/local/share/metainfo/io.github.ecg_simulator.EcgSimulator.metainfo.xml
check "appstream-util validate-relax accepts the metainfo" appstream-util validate-relax --nonet "$metainfo"
check "the metainfo launches the desktop entry" grep -q '<launchable type="desktop-id">ecg-simulator.desktop<' "$metainfo"
check "the metainfo has a screenshot" grep -q '<screenshot type="default">' "$metainfo"
check "the metainfo's release is this version" \
  grep -q "<release version=\"$(sed -n 's/^project(ecgsim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)\"" "$metainfo"
touch "$tmp/dest/usr/local/bin/not-ours"
DESTDIR=$tmp/dest scripts/uninstall.sh "$build" /usr/local > /dev/null
left=$(cd "$tmp/dest/usr/local" && find . \( -type f -o -type l \) ! -path ./bin/not-ours)
check "uninstall removes every installed file (left: $left)" test -z "$left"
check "uninstall keeps a file that is not the package's" test -f "$tmp/dest/usr/local/bin/not-ours"
check "uninstall removes the package's own folders" \
  test ! -e "$tmp/dest/usr/local/share/ecg-simulator" -a ! -e "$tmp/dest/usr/local/share/doc/ecg-simulator"

# 2. The package.
rm -f "$build"/package/*.deb
(cd "$build" && cpack --config CPackConfig.cmake > "$tmp/cpack.log") || { cat "$tmp/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^project(ecgsim VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$build/package/ecg-simulator_${version}-1_$(dpkg --print-architecture).deb
check "package file $deb" test -f "$deb"
[ -f "$deb" ] || { echo "package_test: no package to check" >&2; exit 1; }
check "Package field" test "$(dpkg-deb -f "$deb" Package)" = ecg-simulator
check "Version field" test "$(dpkg-deb -f "$deb" Version)" = "${version}-1"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libsdl2-2.0-0 libpng16-16; do
  check "Depends names $lib (from shlibdeps): $depends" grep -q "$lib" <<< "$depends"
done
check "Depends names fonts-dejavu-core (the sheets' font): $depends" grep -q "fonts-dejavu-core" <<< "$depends"

check "no file under /usr/local in the package" sh -c "! dpkg-deb -c '$deb' | grep -q ' ./usr/local'"
lintian_status=0
lintian --fail-on error "$deb" > "$tmp/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$tmp/lintian.log" || true
check "lintian reports no error" test "$lintian_status" -eq 0
other_warnings=$(grep '^W: ' "$tmp/lintian.log" | grep -v ' initial-upload-closes-no-bugs ' || true)
check "lintian reports no other warning: $other_warnings" test -z "$other_warnings"

# 3. Unpacked and run.
root=$tmp/root
dpkg -x "$deb" "$root"
check "ecgsim --version" sh -c "'$root/usr/bin/ecgsim' --version | grep -qx 'ecgsim $version'"
check "ecgsim --help" sh -c "'$root/usr/bin/ecgsim' --help | grep -q '^Usage: ecgsim'"
usage_status=0
usage=$("$root/usr/bin/ecgsim" --bogus 2>&1 > /dev/null) || usage_status=$?
check "ecgsim with another argument: one line of usage, status 1" \
  test "$usage_status" -eq 1 -a "$usage" = "Usage: ecgsim [--help | --version]"
info=$("$root/usr/bin/ecg-tool" info "$root/usr/share/ecg-simulator/samples/ptb_mi.dat")
check "ecg-tool info on an installed sample" grep -q 'Myocardial infarction' <<< "$info"
check "ecg-tool --version" sh -c "'$root/usr/bin/ecg-tool' --version | grep -qx 'ecg-tool $version'"

# The course from the unpacked package, in a clean folder: every installed
# lesson listed with its title, copied out, checked and replayed there; a
# rhythm strip of an installed sample.
tool=$root/usr/bin/ecg-tool
course=$tmp/course
mkdir -p "$course"
lessons=$(cd "$course" && "$tool" lesson list)
check "ecg-tool lesson list names the installed lessons" grep -q '^1-grid  *The screen and the ECG grid$' <<< "$lessons"
for lesson in $(ls "$root/usr/share/ecg-simulator/lessons"); do
  check "lesson list names $lesson" grep -q "^$lesson " <<< "$lessons"
  check "lesson copy $lesson" sh -c "cd '$course' && '$tool' lesson copy '$lesson' > /dev/null"
  check "lesson check of the copy of $lesson" sh -c "cd '$course/$lesson' && '$tool' lesson check lesson.txt > /dev/null"
done
check "sheet --rhythm of an installed sample" sh -c "cd '$course' && '$tool' sheet \
  '$root/usr/share/ecg-simulator/samples/syn_afib.dat' --rhythm --leads II,V1,V4,V6 -o afib.pdf && test -s afib.pdf"

# Every example of ecg-tool's manual page as written, from the unpacked
# package: each block of commands in a clean folder, one after the other as
# a reader types them ($s as the first block sets it), with what the
# examples take to be the reader's own: a lesson (lesson.txt and its
# records, beside it and in class/), lessons/, a PhysioNet record (100.hea),
# a folder of recordings and a watch's export. The serial-port example needs
# a board on the port and is left out.
man_examples() {  # the EXAMPLES section's blocks of commands, each ended by a NUL
  zcat "$root/usr/share/man/man1/ecg-tool.1.gz" | awk '
    /^\.SH / { in_section = ($0 ~ /^\.SH "?EXAMPLES"?$/) }
    in_section && /^\.fi/ { in_block = 0; printf "%s%c", block, 0; block = "" }
    in_section && in_block {
      gsub(/\\-/, "-"); gsub(/\\e/, "\\")
      if (sub(/\\$/, "")) { held = held $0; next }
      line = held $0; held = ""
      if (line !~ /--port/) block = block line "\n"
    }
    in_section && /^\.nf/ { in_block = 1 }'
}
example_folder() {  # example_folder DIR: a clean folder with the reader's files
  mkdir -p "$1/recordings"
  cp tests/data/wfdb/100.hea tests/data/wfdb/100.dat "$1/"
  cp tests/data/wfdb/100.hea tests/data/wfdb/100.dat tests/data/wfdb/s0010_re.hea tests/data/wfdb/s0010_re.dat "$1/recordings/"
  cp -r "$root/usr/share/ecg-simulator/lessons" "$1/lessons"
  (cd "$1" && "$tool" lesson copy 3-power-line class > /dev/null && cp class/* .)
  # A watch's export: its header, then 12 s of a beat a second in uV at 512 Hz.
  {
    printf 'Name,Jane Student\nClassification,Sinus Rhythm\nSample Rate,512 hertz\n\nLead,Lead I\nUnit,\302\265V\n\n'
    awk 'BEGIN { for (i = 0; i < 12 * 512; ++i) { t = (i % 512) / 512 - 0.3; printf "%.1f\n", 1000 * exp(-t * t / 0.0004) } }'
  } > "$1/export.csv"
}
# run_example WHAT FOLDER BLOCK [NAME=VALUE...]: BLOCK run with bash -e in
# FOLDER, the package's programs first on PATH; checked to end with status 0.
run_example() {
  local what=$1 folder=$2 block=$3 status=0
  shift 3
  env PATH="$root/usr/bin:$PATH" "$@" bash -e -c "cd '$folder'; $block" > "$tmp/example.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || cat "$tmp/example.log" >&2
  check "$what run as written (status $status): ${block//$'\n'/; }" test "$status" -eq 0
}
mapfile -d '' blocks < <(man_examples)
check "the manual page of ecg-tool has examples (${#blocks[@]} blocks)" test "${#blocks[@]}" -ge 5
n=0
for block in "${blocks[@]}"; do
  n=$((n + 1))
  folder=$tmp/examples/$n
  example_folder "$folder"
  # The installed paths, under the root the package was unpacked into.
  run=${block//\/usr\/share\/ecg-simulator/$root\/usr\/share\/ecg-simulator}
  run_example "man ecg-tool examples" "$folder" "$run" s="$root/usr/share/ecg-simulator/samples"
done

# The README's ecg-tool examples, written for a checkout, run the same way
# from the unpacked package in a folder laid out as one: samples/ the
# installed samples, lessons/ the installed lessons, tests/data/wfdb/ the
# PhysioNet record, scratch/ as the README's first block makes it.
readme_examples() {  # the fenced blocks that run ecg-tool, each ended by a NUL
  awk '
    /^```/ { if (in_block && tool) printf "%s%c", block, 0; in_block = !in_block; block = ""; tool = 0; next }
    in_block && !/--port/ { block = block $0 "\n"; if ($1 == "ecg-tool") tool = 1 }' README.md
}
mapfile -d '' blocks < <(readme_examples)
check "the README has ecg-tool examples (${#blocks[@]} blocks)" test "${#blocks[@]}" -ge 3
n=0
for block in "${blocks[@]}"; do
  n=$((n + 1))
  folder=$tmp/readme/$n
  mkdir -p "$folder/tests/data/wfdb" "$folder/scratch"
  ln -s "$root/usr/share/ecg-simulator/samples" "$folder/samples"
  cp -r "$root/usr/share/ecg-simulator/lessons" "$folder/lessons"
  cp tests/data/wfdb/100.hea tests/data/wfdb/100.dat tests/data/wfdb/100.atr "$folder/tests/data/wfdb/"
  run_example "README examples" "$folder" "$block"
done

# The launcher, with ecgsim replaced by a stand-in that says where it runs.
mv "$root/usr/bin/ecgsim" "$root/usr/bin/ecgsim.real"
printf '#!/bin/sh\npwd\n' > "$root/usr/bin/ecgsim"
chmod +x "$root/usr/bin/ecgsim"
mkdir -p "$tmp/home"
ran=$(env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" "$root/usr/bin/ecg-simulator")
work=$tmp/data/ecg-simulator
check "launcher runs ecgsim in \$XDG_DATA_HOME/ecg-simulator" test "$ran" = "$work"
check "working folder seeded with default.dat" cmp -s "$work/default.dat" samples/ptb_mi.dat
for s in samples/*.dat; do check "working folder seeded with ${s##*/}" cmp -s "$work/${s##*/}" "$s"; done
rm "$work/vt_alarm.dat"
echo changed > "$work/default.dat"
env HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" "$root/usr/bin/ecg-simulator" > /dev/null
check "second start keeps the user's files" sh -c "[ ! -e '$work/vt_alarm.dat' ] && grep -qx changed '$work/default.dat'"
ran=$(env HOME="$tmp/home" XDG_DATA_HOME=relative "$root/usr/bin/ecg-simulator")
check "a relative XDG_DATA_HOME falls back to ~/.local/share" test "$ran" = "$tmp/home/.local/share/ecg-simulator"

if [ "$failures" -ne 0 ]; then
  echo "package_test: $failures check(s) failed" >&2
  exit 1
fi
echo "package_test: install layout, package $(basename "$deb"), lintian and the unpacked programs: all good"
