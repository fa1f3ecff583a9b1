#!/usr/bin/env bash
# Unpacks the source of a Debian package, as Debian builds it, for the web
# edition, which builds a host library from its source for WebAssembly:
#   debian_source.sh PACKAGE VERSION DEST    -> DEST/PACKAGE-VERSION/
# The source comes from the archives the machine's apt already uses, read
# through a list of its own (deb-src beside each deb line), so the system's
# lists are left alone; apt checks it against the signed index. VERSION is
# the host's package's, so that both builds run the same code.
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: debian_source.sh PACKAGE VERSION DEST" >&2; exit 1; }
package=$1 version=$2 dest=$3
out="$dest/$package-$version"
[ -f "$out/.unpacked" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/get" "$dest"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/parts/from-list.list"
fi
apt_src() {
  apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts" \
    -o Dir::State::Lists="$work/lists" -o APT::Sandbox::User=root "$@"
}
apt_src update
(cd "$work/get" && apt_src source --download-only "$package=$version" >/dev/null) || {
  echo "debian_source.sh: cannot fetch the source of $package $version from the machine's Debian archives" >&2
  exit 2
}
# Unpacked beside the download (dpkg-source leaves the tarballs there), then
# moved into place whole.
dpkg-source --no-check -x "$work"/get/*.dsc "$work/unpacked" >/dev/null
touch "$work/unpacked/.unpacked"
rm -rf "$out"
mv "$work/unpacked" "$out"
