#!/usr/bin/env bash
# Installs what building, running and testing Quillmere need on Debian 12.
# Only missing packages are installed; as root directly, otherwise via sudo.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkgconf qt6-base-dev qt6-svg-dev libxcb1-dev libgl-dev
    libsndfile1-dev libpulse-dev libjpeg62-turbo-dev
    # fonts the windows fall back to
    fonts-liberation2 fonts-dejavu-core
)
deb_packages=(
    # the Debian package: dpkg-buildpackage, debhelper and lintian
    build-essential dpkg-dev debhelper lintian
)
# --deb: also what `make deb` needs; --tests: what the tests need (that
# too); --bench: what the tests and bench/run.sh need; --roots: only what
# scripts/test-in-debian.sh needs on the host.
tests=0 bench=0
for arg in "$@"; do
    case "$arg" in
    --deb) packages+=("${deb_packages[@]}") ;;
    --roots) packages=(mmdebstrap iproute2 python3) ;;
    --tests) tests=1 ;;
    --bench) tests=1 bench=1 ;;
    *) echo "usage: $0 [--deb] [--tests] [--bench] [--roots]" >&2; exit 2 ;;
    esac
done
if [ "$bench" = 1 ]; then
    packages+=(
        # the X server's DAMAGE and XTEST from the measurements, instruction counts
        libxcb-damage0-dev libxcb-xtest0-dev valgrind
    )
fi
if [ "$tests" = 1 ]; then
    packages+=("${deb_packages[@]}")
    packages+=(
        # a headless display with a window manager, and screenshots
        xvfb xauth x11-utils openbox xdotool imagemagick
        # a sound server with a null sink to record what the game plays
        pulseaudio pulseaudio-utils sox
        # checks of the installed desktop files
        desktop-file-utils appstream
        # the package's autopkgtest, run by autopkgtest in a root made by
        # mmdebstrap; as a user through its unshare runner, which maps the
        # user's subordinate ids with newuidmap
        autopkgtest mmdebstrap uidmap
        # the end-to-end suite
        python3
        # a headless Wayland session with XWayland
        weston xwayland qt6-wayland
        # a private D-Bus session with the AT-SPI registry, read like a screen reader
        at-spi2-core dbus-daemon dbus-bin python3-pyatspi
        # the X-level monkey: input through XTEST, repaints through DAMAGE, pings
        python3-xlib
        # the Orca screen reader speaking through speech-dispatcher and espeak-ng
        orca speech-dispatcher espeak-ng speech-dispatcher-espeak-ng
        # the files a start with hostile media opens and reads, traced
        strace
        # a FUSE file system whose open or read sleeps (tests/support/slowfs.py)
        fuse3 python3-fusepy
        # the picture decode's fuzz target (libFuzzer)
        clang libclang-rt-dev
        # desktops' platform themes the dialogs are tried under (tst_desktoptheme)
        qt6ct qt6-gtk-platformtheme
    )
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
updated=0
update() {
    [ "$updated" = 1 ] || "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    updated=1
}

if [ "$tests" = 1 ]; then
    # KDE's platform theme, where the release builds it for Qt 6 (Debian 12's
    # is for Qt 5 only): the package lists tell, so a machine without them
    # reads them first.
    apt-cache show plasma-integration >/dev/null 2>&1 || update
    if apt-cache depends plasma-integration 2>/dev/null | grep -q 'Depends: libqt6gui6'; then
        packages+=(plasma-integration)
    fi
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
update
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
