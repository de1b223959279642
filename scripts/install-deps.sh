#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  # The build renders the icon's PNG sizes from its SVG with Qt's SVG module.
  qt6-svg-dev
  libasound2-dev libasound2-plugins alsa-utils
  # What a sound server really plays (src/platform's server format): the
  # PulseAudio sink's sample spec through libpulse, PipeWire's clock through
  # libpipewire; their headers, the libraries opened at run time.
  libpulse-dev libpipewire-0.3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The synthesis tests read their spectra with FFTW (tests/support's
  # harmonic analysis): spurs and noise of whole seconds of 24-bit sound.
  libfftw3-dev
  # The export tests read 24-bit, 32-bit and float WAV files back with
  # libsndfile, as the tools users compare with read them.
  libsndfile1-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core fonts-liberation
  # A sans face the window's layout names nowhere, for its fonts test.
  fonts-urw-base35
  xvfb xauth
  # The tests and the benchmark against real sound servers (tests/servers,
  # bench/servers): a private PulseAudio, and PipeWire with WirePlumber (which
  # needs a session bus) and its PulseAudio service, recorded with parec and
  # pw-record.
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber
  dbus
  # xdotool presses Enter in the real program's frequency field under Xvfb; sox
  # plays the same signal through ALSA for the benchmark's comparison.
  xdotool
  sox libsox-fmt-alsa
  # The servers benchmark hears the window's map on the X display through xcb.
  libxcb1-dev
  # strace counts the program's connections to a sound server (tests/servers:
  # one per start).
  strace
  # pgrep finds the running window by the command's name (tests/app); sox
  # above also reads the WAV that --export - pipes to it.
  procps
  # The desktop tests: a real window manager on Xvfb (openbox; xwininfo and
  # xprop read its frame), a Wayland compositor (Weston, headless) and Qt's
  # Wayland platform.
  openbox x11-utils weston qt6-wayland
  # The package step: building the Debian package and checking it (lintian,
  # the menu entry, the AppStream metainfo, the manual page).
  debhelper lintian desktop-file-utils appstream mandoc
  # The window as a screen reader and a keyboard-only user meet it (tests/access):
  # at-spi2-core's accessibility bus and registry on a private session bus, the
  # tree read through libatspi as screen readers read it, openbox as the window
  # manager that gives the window the keyboard, xprop to see it running (both
  # listed above).
  at-spi2-core libatspi2.0-dev
  # What a blind user hears (tests/access): Orca itself, Debian's screen reader,
  # on that private bus; what it speaks is read from its debug log, so the
  # speech-dispatcher it brings along is never started and no synthesiser is
  # needed.
  orca
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=false

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  updated=true
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# PipeWire's own ALSA plugin. On Debian 12 pipewire-alsa conflicts with
# pulseaudio, so where it is not installed its two plugin files are unpacked
# into .cache/pipewire-alsa (not part of the sources), matching the installed
# PipeWire's version; the tests name them in their own ALSA configuration.
if ! compgen -G "/usr/lib/*/alsa-lib/libasound_module_pcm_pipewire.so" >/dev/null; then
  version=$(dpkg-query -W -f='${Version}' libpipewire-0.3-0)
  dest=.cache/pipewire-alsa
  if [ "$(cat "$dest/VERSION" 2>/dev/null)" != "$version" ]; then
    work=$(mktemp -d)
    if ! (cd "$work" && apt-get download -q=2 "pipewire-alsa=$version" 2>/dev/null); then
      $updated || "${sudo_cmd[@]}" apt-get update -qq
      (cd "$work" && apt-get download -q=2 "pipewire-alsa=$version")
    fi
    rm -rf "$dest"
    mkdir -p "$dest"
    dpkg -x "$work"/pipewire-alsa_*.deb "$dest"
    echo "$version" >"$dest/VERSION"
    rm -rf "$work"
  fi
fi
