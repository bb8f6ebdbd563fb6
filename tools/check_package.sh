#!/usr/bin/env bash
# The checks of `./run package`: lintian finds no error, no warning and no hardening tag in
# the source and binary packages a .changes lists; when the packages were built from COMMIT,
# debian/watch finds its release's tag in a repository and fetches the very upstream tarball
# of the build, and a second build of COMMIT in another directory gives the same bytes in
# every binary package.
# Usage: tools/check_package.sh CHANGES [COMMIT]
set -euo pipefail
changes=$(realpath "$1") commit=${2:-}
cd "$(dirname "$0")/.."
failed=0

echo "lintian --pedantic -I ${1}"
# lintian warns that it runs as root, which is how CI runs it.
report=$(lintian --pedantic -I --tag-display-limit 0 "$changes" 2>&1 | grep -v 'root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -qE '^(E|W): |hardening' <<<"$report"; then
  echo "FAIL: lintian reports an error, a warning or a hardening tag"
  failed=1
else
  echo "lintian: no error, warning or hardening tag"
fi

# uscan, given the commit's debian/watch with the stand-in address replaced by a repository
# in which the commit is the release's tag, must find that tag and fetch the same tarball.
upstream=$(sed -n 's/^Version: \(.*\)-[^-]*$/\1/p' "$changes")
orig=grivelholm-apply_$upstream.orig.tar.xz
if [ -z "$commit" ]; then
  echo "debian/watch not checked: built from a work tree that differs from its commit"
else
  watch=$(mktemp -d /tmp/grivelholm-apply-watch.XXXXXX)
  git init -q --bare "$watch/upstream.git"
  git push -q "$watch/upstream.git" "$commit:refs/heads/release"
  git -C "$watch/upstream.git" tag -a "v$upstream" -m "grivelholm-apply $upstream" release
  mkdir -p "$watch/package/debian/source" "$watch/fetched"
  for file in changelog source/format; do
    git show "$commit:debian/$file" >"$watch/package/debian/$file"
  done
  git show "$commit:debian/watch" |
    sed -E "s|^( +)[a-z]+://[^ ]+|\1file://$watch/upstream.git|" >"$watch/package/debian/watch"
  if (cd "$watch/package" && uscan --download-current-version --destdir "$watch/fetched") \
       >"$watch/uscan.log" 2>&1 &&
     cmp -s "$watch/fetched/$orig" "$(dirname "$changes")/$orig"; then
    echo "debian/watch: finds the tag v$upstream and fetches $orig, the same bytes"
  else
    cat "$watch/uscan.log"
    echo "FAIL: debian/watch does not fetch $orig from the tag v$upstream"
    failed=1
  fi
  rm -rf "$watch"
fi

# The same commit, checked out elsewhere under another path, must build the same packages.
debs=$(sed -n 's/^ [0-9a-f]\{64\} [0-9]* \(.*\.deb\)$/\1/p' "$changes" | sort -u)
if [ -z "$commit" ]; then
  echo "reproducibility not checked: built from a work tree that differs from its commit"
else
  other=$(mktemp -d /tmp/grivelholm-apply-reproducible.XXXXXX)
  trap 'rm -rf "$other"' EXIT
  git clone -q . "$other/another/checkout"
  "$other/another/checkout/tools/build_package.sh" "$commit" "$other/again"
  for deb in $debs; do
    first=$(dirname "$changes")/$deb
    if cmp -s "$first" "$other/again/$deb"; then
      echo "reproducible: $deb is the same bytes when built in another directory"
    else
      echo "FAIL: $deb differs when the same commit is built in another directory"
      failed=1
    fi
    sha256sum "$first" "$other/again/$deb" | sed "s|$(dirname "$first")/||; s|$other/||; s/^/  /"
  done
fi
exit "$failed"
