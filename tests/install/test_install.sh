#!/usr/bin/env bash
# Installs the build into a staging root (DESTDIR) and checks the layout
# against layout.txt and install_manifest.txt, the desktop files and the
# program's folder, then starts the program from its desktop entry, as root
# with root's PATH and as an unprivileged user with Debian's default user
# PATH, and checks that it finds its media through the links in its own
# folder: the win sound is heard and 1.jpg replaces the splash banner.
# Needs what common.sh says.
set -euo pipefail
build=$1
here=$(dirname "$0")
source "$here/common.sh"

root="$work/root"
DESTDIR=$root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ "$prefix" = /usr/local ] || fail "the build is configured for prefix $prefix, the test expects /usr/local"

compare_layout "the installed tree" "$(expected_layout)" "$(actual_layout "$root$prefix")"
# install_manifest.txt lists everything installed, the links included, so
# that a tool that removes what was installed leaves nothing behind.
compare_layout "install_manifest.txt" "$(expected_layout | sed 's/ -> .*//')" \
    "$(sed "s|^$prefix/||" "$build/install_manifest.txt" | LC_ALL=C sort)"
no_runpath "$root$prefix"

entry="$root$prefix/share/applications/org.quillmere.quillmere.desktop"
metainfo="$root$prefix/share/metainfo/org.quillmere.quillmere.metainfo.xml"
desktop-file-validate "$entry" || fail "desktop entry invalid"
[ "$(desktop_key "$entry" Exec)" = "$prefix/games/quillmere" ] || fail "Exec is not $prefix/games/quillmere"
[ "$(desktop_key "$entry" StartupNotify)" = true ] || fail "StartupNotify is not true"
appstream_notes "$metainfo"
grep -q '<launchable type="desktop-id">org.quillmere.quillmere.desktop</launchable>' "$metainfo" \
    || fail "the metainfo does not launch the desktop entry"
version=$(sed -n 's/^QUILLMERE_VERSION:INTERNAL=//p' "$build/CMakeCache.txt")
[ "$version" = 1.3 ] || fail "the build's version is '$version', not 1.3"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in the metainfo"
# The version record of a Windows build: 1.3.0.0, its text "1.03".
rc="$build/packaging/windows/quillmere.rc"
grep -q '^FILEVERSION     1,3,0,0$' "$rc" && grep -q '"ProductVersion", "1.03"' "$rc" \
    || fail "the version record is not 1.3.0.0 with the text 1.03: $(grep -i version "$rc")"
grep -q "^\.TH QUILLMERE 6 [0-9-]* \"Quillmere $version\"" "$root$prefix/share/man/man6/quillmere.6" \
    || fail "the manual page does not carry version $version"
for size in 16 32 48 256; do
    [ "$(identify -format '%wx%h' "$root$prefix/share/icons/hicolor/${size}x${size}/apps/quillmere.png")" = "${size}x${size}" ] \
        || fail "icon ${size} has the wrong size"
done
man --warnings -E UTF-8 -l -Tutf8 "$root$prefix/share/man/man6/quillmere.6" 2>"$work/man.err" | col -b >"$work/man.txt" \
    || fail "the manual page does not render"
[ ! -s "$work/man.err" ] || fail "the manual page renders with warnings: $(cat "$work/man.err")"
grep -q "$prefix/share/games/quillmere" "$work/man.txt" || fail "the manual page does not name the data folder"

# The player's guide: the README's "How to play", whole, and nothing after it.
guide="$root$prefix/share/doc/quillmere/how-to-play.md"
[ "$(cat "$guide")" = "$(awk '/^## How to play$/ { p = 1 } p && /^## / && !/How to play/ { exit } p' "$here/../../README.md")" ] \
    || fail "the installed how-to-play.md is not the README's section \"How to play\""

# A magenta 1.jpg makes the swap easy to see on screen; it is put in the data
# folder, so the program reaches it only through the link in its own.
convert -size 519x74 xc:magenta "$root$prefix/share/games/quillmere/1.jpg"
start_as_users "$root" "$entry"
