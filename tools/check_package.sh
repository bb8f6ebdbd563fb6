#!/usr/bin/env bash
# The checks of `./run package`: lintian finds no error, no warning and no hardening tag in
# the package, and a second build of the same commit in another directory gives the same
# bytes. Usage: tools/check_package.sh DEB
set -euo pipefail
deb=$1
cd "$(dirname "$0")/.."
failed=0

echo "lintian --pedantic -I $deb"
# lintian warns that it runs as root, which is how CI runs it.
report=$(lintian --pedantic -I --tag-display-limit 0 "$deb" 2>&1 | grep -v 'root privileges' || true)
[ -z "$report" ] || echo "$report"
if grep -qE '^(E|W): |hardening' <<<"$report"; then
  echo "FAIL: lintian reports an error, a warning or a hardening tag"
  failed=1
else
  echo "lintian: no error, warning or hardening tag"
fi

# The same commit, checked out elsewhere under another path, must build the same package.
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null || echo unknown)" ]; then
  echo "reproducibility not checked: the work tree differs from its commit"
else
  other=$(mktemp -d /tmp/grivelholm-apply-reproducible.XXXXXX)
  trap 'rm -rf "$other"' EXIT
  git clone -q . "$other/another/checkout"
  (cd "$other/another/checkout" &&
     cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRIVELHOLM_TESTS=OFF \
       -DCMAKE_INSTALL_PREFIX=/usr >/dev/null &&
     cmake --build build-package -- --quiet &&
     cd build-package && { cpack -G DEB >"$other/cpack.log" 2>&1 || { cat "$other/cpack.log"; exit 1; }; })
  again=$(ls "$other"/another/checkout/build-package/*.deb)
  if cmp -s "$deb" "$again"; then
    echo "reproducible: a second build in another directory gives the same bytes"
    sha256sum "$deb" "$again" | sed 's/^/  /'
  else
    echo "FAIL: a second build of the same commit in another directory differs"
    sha256sum "$deb" "$again" | sed 's/^/  /'
    failed=1
  fi
fi
exit "$failed"
