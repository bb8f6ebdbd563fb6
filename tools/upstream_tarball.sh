#!/usr/bin/env bash
# The upstream tarball: a git archive of the release's tag vVERSION (or of another commit),
# without debian/ (.gitattributes), its version that commit's CMakeLists.txt's. It is
# written under the name Debian gives it, grivelholm-apply_VERSION.orig.tar.xz, beside the
# checkout (where dpkg-buildpackage looks for it) or in DIR; the path is printed. The same
# commit always gives the same bytes.
# Usage: tools/upstream_tarball.sh [COMMIT [DIR]]   (COMMIT: the tag by default; HEAD, say)
set -euo pipefail
cd "$(dirname "$0")/.."
release() { sed -n 's/^project(grivelholm_apply VERSION \([0-9.]*\) .*/\1/p'; }
commit=${1:-v$(release <CMakeLists.txt)}
dir=${2:-..}
if ! git rev-parse -q --verify "$commit^{commit}" >/dev/null; then
  echo "no commit $commit: tag the release first (git tag -a $commit), or name a commit" >&2
  exit 1
fi
version=$(git show "$commit:CMakeLists.txt" | release)
tarball=$dir/grivelholm-apply_$version.orig.tar.xz
git archive --format=tar --prefix="grivelholm-apply-$version/" "$commit" |
  xz -6 --threads=1 >"$tarball.new"
mv "$tarball.new" "$tarball"
echo "$tarball"
