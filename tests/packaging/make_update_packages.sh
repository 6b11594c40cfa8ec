#!/usr/bin/env bash
# Makes, with scripts/package.sh, the two releases the update test needs: this version's
# Debian package and the next version's signed update package with its update document. Both
# are built with a configuration whose updater trusts a key made here, and fetches from the
# test's update host.
#
#   make_update_packages.sh <release build folder> <output folder>
set -euo pipefail
build=$1 output=$2
checkout=$(cd "$(dirname "$0")/../.." && pwd)
update_host=updates.kestrune.test

rm -rf "$output"
mkdir -p "$output"
minisign -G -W -f -p "$output/test.pub" -s "$output/test.key" >/dev/null

current=$(sed -n 's/.* version = "\([0-9.]*\)";/\1/p' "$checkout/config/application.hpp")
IFS=. read -r major minor patch <<<"$current"
next="$major.$minor.$((patch + 1))"

# configuration <folder> <version>: the checkout's config/ with the test's version, update
# host and public key.
configuration() {
  mkdir -p "$1/config"
  cp "$checkout"/config/* "$1/config/"
  VERSION=$2 ENDPOINT="https://$update_host/desktop/updates.json" \
    PUBKEY=$(base64 -w0 "$output/test.pub") perl -0pi -e '
      s/( version =)[^;]*;/$1 "$ENV{VERSION}";/;
      s/( updater_endpoint =)[^;]*;/$1 "$ENV{ENDPOINT}";/;
      s/( updater_pubkey =)[^;]*;/$1 "$ENV{PUBKEY}";/;' "$1/config/application.hpp"
}

configuration "$output/current-config" "$current"
configuration "$output/next-config" "$next"
"$checkout/scripts/package.sh" --build "$build" --prebuilt-page --config "$output/current-config" \
  --output "$output/current"
"$checkout/scripts/package.sh" --build "$build" --prebuilt-page --config "$output/next-config" \
  --output "$output/next" --sign "$output/test.key" --url "https://$update_host/packages/" \
  --notes "The update test's release $next."
