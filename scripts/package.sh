#!/usr/bin/env bash
# Builds the Debian package of the program (debian/) from a copy of the sources
# and checks it: lintian (no error, no warning), the menu entry
# (desktop-file-validate), the AppStream metainfo (appstreamcli validate) and
# the manual page (mandoc -Tlint), each as installed by the package.
#
#   bash scripts/package.sh [OUTPUT_FOLDER]     (default: build-package)
#
# The package, its .changes and .buildinfo and each checker's output
# (lintian.txt, appstream.txt, desktop-file.txt, mandoc.txt, contents.txt =
# dpkg -c) end up in OUTPUT_FOLDER. Exits non-zero when the build or a check
# fails. Builds with the program's tests off: they run in scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-package}")
rm -rf "$out"
mkdir -p "$out/source"

# dpkg-buildpackage writes beside the source folder and builds inside it: a
# copy of the sources (as git knows them: no build trees), so the work tree
# stays clean.
src=$out/source/tonolad
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./.cache -cf - . | tar -xf - -C "$src"
fi

echo "== package: dpkg-buildpackage -us -uc -b"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -n 60 "$out/build.log"
  echo "== package: build FAILED (all of it in $out/build.log)"
  exit 1
}
mv "$out"/source/tonolad*_* "$out"/
rm -rf "$out/source"
deb=$(ls "$out"/tonolad_*.deb)
echo "== package: $(basename "$deb")"
dpkg -c "$deb" >"$out/contents.txt"

status=0
check() { # NAME FILE COMMAND...: runs it, keeps its output, says how it went
  local name=$1 file=$2
  shift 2
  if "$@" >"$out/$file" 2>&1; then
    echo "== package: $name clean"
  else
    echo "== package: $name FAILED"
    cat "$out/$file"
    status=1
  fi
}
# --fail-on warning: no error and no warning; overrides carry their reasons.
check lintian lintian.txt lintian --fail-on error,warning --display-info "$out"/tonolad_*.changes

root=$out/root
dpkg-deb -x "$deb" "$root"
check desktop-file-validate desktop-file.txt desktop-file-validate "$root"/usr/share/applications/*.desktop
check "appstreamcli validate" appstream.txt appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml
check "mandoc -Tlint" mandoc.txt mandoc -Tlint -W warning "$root"/usr/share/man/man1/tonolad.1.gz
rm -rf "$root"
exit $status
