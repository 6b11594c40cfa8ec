#!/usr/bin/env bash
# Makes the installers from a release build: the Debian package (with CPack), checked with
# desktop-file-validate and lintian; with --sign also the update package the updater installs
# (the packaged program file), its minisign signature and the update document naming it.
# Without --sign only the Debian package is made.
#
#   scripts/package.sh [--sign <secret key file>] [--url <base URL>] [--notes <text>]
#                      [--build <folder>] [--output <folder>] [--config <folder>]
#                      [--prebuilt-page]
#
#   --sign           the minisign secret key the update package is signed with (keep it outside
#                    the repository); minisign asks for its password. It must be the release
#                    key, whose public half the program carries: with another key the script
#                    fails and leaves no update package
#   --url            the address the update package is published under (default: the folder
#                    of the configured update document)
#   --notes          this release's notes, for the changelog and the update document
#   --build          the release build's folder (default build/release)
#   --output         where the packages are written (default build/dist)
#   --config         a folder whose config/ is compiled in instead of the checkout's
#   --prebuilt-page  embed the page already built into out/ instead of building it again
#
# DEBEMAIL names the maintainer's address ("address" or "Name <address>"), DEBFULLNAME the
# name (default: the configuration's authors), as for Debian's own tools.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

secret_key="" base_url="" notes="" build=build/release output=build/dist config="" prebuilt=OFF
while [ $# -gt 0 ]; do
  case $1 in
    --sign) secret_key=$(realpath "$2"); shift 2 ;;
    --url) base_url=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    --config) config=$(realpath "$2"); shift 2 ;;
    --prebuilt-page) prebuilt=ON; shift ;;
    *) fail "unknown argument: $1 (see the comment at the top of this script)" ;;
  esac
done
[ -n "${DEBEMAIL:-}" ] || fail "set DEBEMAIL to the maintainer's address"
if [[ $DEBEMAIL == *"<"* ]]; then
  maintainer=$DEBEMAIL
else
  maintainer="${DEBFULLNAME:+$DEBFULLNAME }<$DEBEMAIL>"
fi

./scripts/install-deps.sh

# Debian's build flags (optimisation -O2, as the tested build has) with every hardening
# feature; the package carries no debug information.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCHMARKS=OFF -DKESTRUNE_PAGE_PREBUILT="$prebuilt" \
  -DKESTRUNE_CONFIG_ROOT="$config" -DKESTRUNE_PACKAGE_MAINTAINER="$maintainer" \
  -DKESTRUNE_RELEASE_NOTES="$notes" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target kestrune-desktop

made="$build/packaging"
desktop-file-validate "$made"/*.desktop

rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack" >/dev/null
debs=("$build"/cpack/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "CPack made ${#debs[@]} Debian packages, not one"
# Only a package that passed its checks goes to the output folder.
lintian --fail-on error "${debs[0]}"
mkdir -p "$output"
deb="$output/$(basename "${debs[0]}")"
cp "${debs[0]}" "$deb"
echo "$deb"

[ -n "$secret_key" ] || exit 0

# The update package is the program file of the Debian package, byte for byte. It and its
# signature are made in a staging folder and moved beside the Debian package only once the
# signature verifies against the key the program trusts, so that a failure leaves nothing in the
# output folder that an installed copy would refuse. Files of an earlier run for this version
# are of another build: they go first.
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
target="linux-$(uname -m)"
package_name="${name}_${version}_$target"
endpoint=$(cat "$made/updater_endpoint")
document_name=${endpoint##*/}
rm -f "$output/$package_name" "$output/$package_name.minisig" "$output/$document_name"
staging=$(mktemp -d "$output/.staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
package="$staging/$package_name"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/kestrune-desktop >"$package"
chmod 755 "$package"
minisign -S -s "$secret_key" -m "$package" -x "$package.minisig"

# Installed copies accept only packages signed with the key whose public half they carry.
base64 -d "$made/updater_pubkey" >"$staging/public_key"
minisign -V -q -p "$staging/public_key" -m "$package" -x "$package.minisig" ||
  fail "the signature does not verify against the program's public key: wrong secret key?"

base_url=${base_url:-${endpoint%/*}/}
jq -n --arg version "$version" --arg notes "$(cat "$made/release_notes")" \
  --arg date "$(date -u +%Y-%m-%dT%H:%M:%SZ)" --arg target "$target" \
  --arg url "${base_url%/}/$package_name" \
  --arg signature "$(base64 -w0 "$package.minisig")" \
  '{version: $version, notes: $notes, pub_date: $date,
    platforms: {($target): {url: $url, signature: $signature}}}' >"$staging/$document_name"
mv "$package" "$package.minisig" "$staging/$document_name" "$output/"
printf '%s\n' "$output/$package_name" "$output/$package_name.minisig" "$output/$document_name"
