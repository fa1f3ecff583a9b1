#!/bin/sh
# Writes the manual page of one program from its own --help and --version
# with help2man, compressed as Debian wants (gzip -9n: no name, no time).
# For ecg-tool the help of every subcommand becomes a section of its own.
# Usage: make_man.sh PROGRAM DESCRIPTION OUT.1.gz
set -eu
prog=$1
name=$2
out=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

: > "$tmp/include"
case "$(basename "$prog")" in
  ecg-tool)
    # The subcommands are the lines under "Subcommands:" in the top help.
    subs=$("$prog" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
    {
      echo "[SUBCOMMANDS]"
      for s in $subs; do
        echo ".SS $s"
        echo ".nf"
        "$prog" "$s" --help | sed -e 's/\\/\\\\/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"
        echo ".fi"
      done
      echo "[SEE ALSO]"
      echo ".BR ecgsim (1), ecg-simulator (1)"
    } > "$tmp/include"
    ;;
  *)
    { echo "[SEE ALSO]"; echo ".BR ecg-tool (1)"; } > "$tmp/include"
    ;;
esac

help2man --no-info --no-discard-stderr --name="$name" --section=1 \
  --include="$tmp/include" --output="$tmp/page.1" "$prog"
gzip -9n -c "$tmp/page.1" > "$out.part"
mv "$out.part" "$out"
