#!/usr/bin/env bash
# Removes what `make install` put under DESTDIR/PREFIX: the files the built
# tree installs (listed by installing it into a scratch folder), then the
# folders that are this package's alone, once empty. Anything else there,
# and the standard folders, stay.
#   scripts/uninstall.sh BUILD PREFIX   (DESTDIR from the environment)
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD PREFIX}
prefix=${2:?usage: uninstall.sh BUILD PREFIX}
target=${DESTDIR:-}$prefix
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" > /dev/null
removed=0
while IFS= read -r -d '' f; do
  rel=${f#"$stage$prefix"/}
  if [ -e "$target/$rel" ] || [ -L "$target/$rel" ]; then
    rm -f "$target/$rel"
    removed=$((removed + 1))
  fi
done < <(find "$stage$prefix" \( -type f -o -type l \) -print0)
# The package's own folders (share/ecg-simulator, its doc folder), deepest
# first.
while IFS= read -r -d '' d; do
  rmdir "$target/$d" 2>/dev/null || true
done < <(cd "$stage$prefix" && find . -depth -type d -path '*ecg-simulator*' -printf '%P\0')
echo "uninstall: $removed files removed from $target"
