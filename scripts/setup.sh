#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
#   scripts/setup.sh [extra package ...]   (a by-hand script's own tools, e.g. linux-perf)
set -euo pipefail

# Only what the build compiles against or links (the compilers' dependency files and the link
# lines name nothing else): the web browser is off (JUCE_WEB_BROWSER=0), so no GTK or WebKit.
# JUCE itself is not installed but unpacked into .deps/juce (scripts/fetch-juce.sh): Debian's
# package depends on the GTK and WebKit development packages.
packages=(
  build-essential cmake pkg-config ccache git lld
  libasound2-dev libfreetype-dev
  libx11-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libgl-dev
  libegl-dev libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils imagemagick libxtst-dev libebur128-dev
  libv4l-dev
  fluidsynth fluid-soundfont-gm
  libpulse-dev pulseaudio pulseaudio-utils libasound2-plugins
  libjack-jackd2-dev jackd2 xdg-utils
  ffmpeg zenity sox
  xclip
  fonts-droid-fallback
  libboost-dev libssl-dev openssl
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$(dirname "$0")/fetch-juce.sh"
