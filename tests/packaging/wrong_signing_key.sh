#!/usr/bin/env bash
# Signing with a key that is not the one the program trusts fails, and leaves in the output
# folder the Debian package alone: no update package, signature or update document that an
# installed copy would refuse, and no staging left-overs.
#
#   wrong_signing_key.sh <release build folder> <update packages folder>
set -euo pipefail
build=$1 updates=$2
checkout=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

minisign -G -W -f -p "$work/other.pub" -s "$work/other.key" >/dev/null
mkdir "$work/dist"
# A file an earlier run of this version left behind is of another build.
touch "$work/dist/updates.json"
# The configuration the update packages were made with last, so the build has nothing to do.
if "$checkout/scripts/package.sh" --build "$build" --prebuilt-page \
  --config "$updates/next-config" --output "$work/dist" --sign "$work/other.key" \
  >"$work/log" 2>&1; then
  cat "$work/log"
  echo "package.sh succeeded with a key the program does not trust" >&2
  exit 1
fi
grep -q "does not verify against the program's public key" "$work/log" || {
  cat "$work/log"
  echo "package.sh failed for another reason" >&2
  exit 1
}
left=$(cd "$work/dist" && find . -mindepth 1 ! -name '*.deb' | sort)
if [ -n "$left" ]; then
  echo "left in the output folder besides the Debian package:" >&2
  echo "$left" >&2
  exit 1
fi
[ "$(find "$work/dist" -name '*.deb' | wc -l)" -eq 1 ] || {
  echo "the Debian package is missing" >&2
  exit 1
}
