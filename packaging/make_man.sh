#!/bin/sh
# Writes the manual page of one program from its own --help and --version
# with help2man, compressed as Debian wants (gzip -9n: no name, no time).
# For ecg-tool the help of every subcommand becomes a section of its own,
# turned into text man fills to the reader's width (help_to_man.awk), and
# the sections of packaging/ecg-tool.h2m (examples, exit status) follow.
# Usage: make_man.sh PROGRAM DESCRIPTION OUT.1.gz
set -eu
prog=$1
name=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

case "$(basename "$prog")" in
  ecg-tool)
    # The subcommands are the lines under "Subcommands:" in the top help.
    subs=$("$prog" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
    {
      echo "[SUBCOMMANDS]"
      printf '%s\n' 'Each subcommand prints its own help with' \
        '\fBecg\-tool\fR \fISUBCOMMAND\fR \fB\-\-help\fR.'
      for s in $subs; do
        echo ".SS $s"
        "$prog" "$s" --help | awk -f "$here/help_to_man.awk"
      done
      cat "$here/ecg-tool.h2m"
    } > "$tmp/include"
    ;;
  *)
    {
      echo "[SEE ALSO]"
      echo ".BR ecgsim (1),"
      echo ".BR ecg\\-tool (1)"
    } > "$tmp/include"
    ;;
esac

help2man --no-info --no-discard-stderr --name="$name" --section=1 \
  --include="$tmp/include" --output="$tmp/page.1" "$prog"
gzip -9n -c "$tmp/page.1" > "$out.part"
mv "$out.part" "$out"
