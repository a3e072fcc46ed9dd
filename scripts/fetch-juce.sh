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

# The stamp names the version, the folder and the local changes below: the CMake files hold
# absolute paths, so a moved checkout unpacks again, and so does a copy without the changes.
stamp="$version $dest opaque-window-paint-1 idle-blank-timer-1 device-handover-1 drivers-outlive-devices-1"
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
# One local change. Before each paint JUCE clears every rectangle it is about to repaint in the
# window's shared-memory image, even when the window's component is opaque and paints every pixel
# of them itself (JUCE's own rule for opaque components, and what its path without shared memory
# already relies on). For a window whose frames repaint a few hundred thousand pixels that clear
# is a sixth of the frame; it is kept for windows that are not opaque.
windowing="$work/root/usr/share/juce/modules/juce_gui_basics/native/juce_linux_Windowing.cpp"
sed -i 's/if (XWindowSystem::getInstance()->canUseARGBImages())\r$/if (XWindowSystem::getInstance()->canUseARGBImages() \&\& ! peer.getComponent().isOpaque())\r/' "$windowing"
if [ "$(grep -c 'canUseARGBImages() && ! peer.getComponent().isOpaque())' "$windowing")" != 1 ]; then
  echo "fetch-juce: this JUCE's window painting is not the one the local change was made for" >&2
  exit 1
fi
# A second local change. Each window's "vertical blank" on Linux is a plain 60-100 Hz timer on
# JUCE's timer thread, which wakes four or five times for each callback; it runs from the window's
# creation to its end even when nothing listens to the blanks and nothing waits to be painted, and
# was most of the program's processor time at rest. The timer now stops once the window has no
# blank listener, no region waiting to be painted and no paint in flight, and a repaint starts it
# again (its first blank comes one period later, as before). The window's paint image stays while
# it rests, as it did under the editor's flush after every frame (which counts as a use of it):
# the first picture after a rest is not slowed by a new image.
perl -0pi -e '
  s/(\r\n        void repaint \(Rectangle<int> area\)\r\n)/\r\n        bool isIdle() const\r\n        {\r\n            return regionsNeedingRepaint.isEmpty()\r\n                \&\& XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;\r\n        }\r\n$1/;
  s/(            repainter->dispatchDeferredRepaints\(\);\r\n)/$1\r\n        if (vBlankListeners.isEmpty() \&\& (repainter == nullptr || repainter->isIdle()))\r\n            vBlankManager.stopTimer();\r\n/;
  s/(            repainter->repaint \(area.getIntersection \(bounds.withZeroOrigin\(\)\)\);\r\n)/$1\r\n        if (! vBlankManager.isTimerRunning())\r\n            updateVBlankTimer();\r\n/;
' "$windowing"
if [ "$(grep -c -e 'bool isIdle() const' -e 'repainter->isIdle()))' -e 'if (! vBlankManager.isTimerRunning())' "$windowing")" != 3 ]; then
  echo "fetch-juce: this JUCE's window blank timer is not the one the local change was made for" >&2
  exit 1
fi
# A third local change. The device manager can only close its open device, and closing a device
# whose driver thread is stuck (a sound server that was stopped) waits on that thread; JUCE's ALSA
# close then closes the PCM under it and finally kills the thread by force, which takes the program
# down when the server resumes. Two methods let the program set such a device aside unclosed
# (releaseCurrentAudioDevice) and make a device it created and opened on another thread the
# current one (adoptOpenedAudioDevice), whose callbacks, and so the processor's preparation, start
# on the calling thread as with any other open.
manager_h="$work/root/usr/share/juce/modules/juce_audio_devices/audio_io/juce_AudioDeviceManager.h"
manager_cpp="$work/root/usr/share/juce/modules/juce_audio_devices/audio_io/juce_AudioDeviceManager.cpp"
perl -0pi -e '
  s/(    void restartLastAudioDevice\(\);\r\n)/$1\r\n    \/** Takes the open device out of the manager without closing it: the device is stopped (its\r\n        callbacks are told so on the calling thread) and the caller owns it. The setup is kept, so\r\n        restartLastAudioDevice() or adoptOpenedAudioDevice() can open the same device again.\r\n    *\/\r\n    std::unique_ptr<AudioIODevice> releaseCurrentAudioDevice();\r\n\r\n    \/** Makes a device the caller created from the current device type and opened with the\r\n        current setup the current device, and starts it on the calling thread. On failure the\r\n        device is deleted, the setup kept and the error returned.\r\n    *\/\r\n    String adoptOpenedAudioDevice (std::unique_ptr<AudioIODevice> openedDevice);\r\n/;
' "$manager_h"
perl -0pi -e '
  s/(\r\nvoid AudioDeviceManager::updateXml\(\)\r\n)/\r\nstd::unique_ptr<AudioIODevice> AudioDeviceManager::releaseCurrentAudioDevice()\r\n{\r\n    stopDevice();\r\n    loadMeasurer.reset();\r\n    return std::move (currentAudioDevice);\r\n}\r\n\r\nString AudioDeviceManager::adoptOpenedAudioDevice (std::unique_ptr<AudioIODevice> openedDevice)\r\n{\r\n    if (openedDevice == nullptr || ! openedDevice->isOpen())\r\n        return "The device is not open";\r\n\r\n    stopDevice();\r\n    currentAudioDevice = std::move (openedDevice);\r\n    currentDeviceType = currentAudioDevice->getTypeName();\r\n    currentAudioDevice->start (callbackHandler.get());\r\n    auto error = currentAudioDevice->getLastError();\r\n\r\n    if (error.isNotEmpty())\r\n    {\r\n        stopDevice();\r\n        currentAudioDevice.reset();\r\n        return error;\r\n    }\r\n\r\n    updateCurrentSetup();\r\n    sendChangeMessage();\r\n    return {};\r\n}\r\n$1/;
' "$manager_cpp"
if [ "$(grep -c -e 'releaseCurrentAudioDevice();' -e 'adoptOpenedAudioDevice (std::unique_ptr<AudioIODevice> openedDevice);' "$manager_h")" != 2 ] \
   || [ "$(grep -c -e '^std::unique_ptr<AudioIODevice> AudioDeviceManager::releaseCurrentAudioDevice' -e '^String AudioDeviceManager::adoptOpenedAudioDevice' "$manager_cpp")" != 2 ]; then
  echo "fetch-juce: this JUCE's device manager is not the one the local change was made for" >&2
  exit 1
fi
# A fourth local change. A device may outlive the driver it was made from: one set aside unclosed
# because its sound server stopped lives on after its device manager (and the manager's drivers)
# went at quit, and the program makes drivers of its own for reopens and frees them when their
# device goes. JACK's device told its driver of port changes through a plain pointer to it; it now
# reaches the driver only while the driver lives. Each ALSA driver, when freed, reset ALSA's error
# handler (ALSA's messages then reached stderr) and freed ALSA's configuration, both the process's,
# under every other ALSA device still open; a freed driver now leaves them as they are.
alsa="$work/root/usr/share/juce/modules/juce_audio_devices/native/juce_linux_ALSA.cpp"
jack="$work/root/usr/share/juce/modules/juce_audio_devices/native/juce_linux_JackAudio.cpp"
perl -0pi -e '
  s/(    ~ALSAAudioIODeviceType\(\)\r\n    \{\r\n)       #if ! JUCE_ALSA_LOGGING\r\n        snd_lib_error_set_handler \(nullptr\);\r\n       #endif\r\n\r\n        snd_config_update_free_global\(\); \/\/ prevent valgrind from screaming about alsa leaks\r\n/$1        \/\/ ALSA'"'"'s error handler and configuration belong to the process: other drivers and devices still use them.\r\n/;
' "$alsa"
perl -0pi -e '
  s/\[this\] \{ callDeviceChangeListeners\(\); \}\);\r\n/[alive = std::weak_ptr<JackAudioIODeviceType*> (self)] { if (auto type = alive.lock()) (*type)->callDeviceChangeListeners(); });\r\n/;
  s/(    StringArray inputNames, outputNames;\r\n    bool hasScanned = false;\r\n)/$1    std::shared_ptr<JackAudioIODeviceType*> self = std::make_shared<JackAudioIODeviceType*> (this); \/\/ devices reach it through this while it lives\r\n/;
' "$jack"
if [ "$(grep -c 'snd_config_update_free_global' "$alsa")" != 0 ] \
   || [ "$(grep -c -e 'alive.lock()) (\*type)->callDeviceChangeListeners' -e 'std::make_shared<JackAudioIODeviceType\*> (this)' "$jack")" != 2 ]; then
  echo "fetch-juce: this JUCE's ALSA and JACK drivers are not the ones the local change was made for" >&2
  exit 1
fi
printf '%s\n' "$stamp" >"$work/root/STAMP"

rm -rf "$dest"
mv -T "$work/root" "$dest"
echo "fetch-juce: JUCE $version is in $dest"
