#!/usr/bin/env bash
# Unpacks Debian's JUCE (module sources, CMake package, juceaide) into .deps/juce in the checkout,
# where CMakeLists.txt looks for it. The packages are not installed: installed, they would pull in
# the GTK and WebKit development packages for JUCE's web browser, which this build leaves out.
# apt-get download checks each archive against the hashes of the signed package index before
# dpkg-deb unpacks it; nothing comes from anywhere but the configured Debian archive.
# Does nothing when the unpacked copy matches the archive's version.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/.deps"
dest="$deps/juce"
packages=(juce-modules-source juce-modules-source-data)

candidate() { apt-cache policy "${packages[0]}" 2>/dev/null | awk '/Candidate:/ { print $2 }'; }

version="$(candidate)"
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  version="$(candidate)"
fi
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  echo "fetch-juce: the Debian archive offers no ${packages[0]}; check /etc/apt/sources.list" >&2
  exit 1
fi

# The stamp names the version and the folder: the CMake files below hold absolute paths, so a
# moved checkout unpacks again.
stamp="$version $dest"
if [ -f "$dest/STAMP" ] && [ "$(cat "$dest/STAMP")" = "$stamp" ]; then exit 0; fi

mkdir -p "$deps"
exec 9>"$deps/.lock"
flock 9
if [ -f "$dest/STAMP" ] && [ "$(cat "$dest/STAMP")" = "$stamp" ]; then exit 0; fi

work="$(mktemp -d "$deps/juce-download.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/debs"
# apt drops root to its own user for downloads; let that user reach and write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chmod 755 "$work"
  chown _apt "$work/debs"
fi
echo "fetch-juce: downloading ${packages[*]} $version"
(cd "$work/debs" && apt-get download -q=2 "${packages[@]/%/=$version}")
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

# The CMake package names its files by absolute /usr paths: point them at the unpacked copy.
config_dirs=("$work"/root/usr/lib/*/cmake/JUCE-*)
if [ ! -f "${config_dirs[0]}/JUCEConfig.cmake" ]; then
  echo "fetch-juce: no JUCEConfig.cmake in the downloaded packages" >&2
  exit 1
fi
escaped="$(printf '%s' "$dest" | sed 's/[\\&|]/\\&/g')"
sed -i "s|\"/usr/|\"$escaped/usr/|g; s|\"/usr\"|\"$escaped/usr\"|g" "${config_dirs[0]}"/*.cmake
printf '%s\n' "$stamp" >"$work/root/STAMP"

rm -rf "$dest"
mv -T "$work/root" "$dest"
echo "fetch-juce: JUCE $version is in $dest"
