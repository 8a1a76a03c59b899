#!/usr/bin/env bash
# Checks the Debian package that scripts/build-deb.sh built: its files
# against layout.txt (with what Debian adds), then installs it with dpkg into
# a private root, starts the program from the installed desktop entry as
# root and as an unprivileged user, removes the package again and checks
# that nothing is left behind but dpkg's own database.
# Needs what common.sh says.
set -euo pipefail
debs=$1
here=$(dirname "$0")
source "$here/common.sh"
deb=$(ls "$debs"/quillmere_*_*.deb)
# The package's upstream version is the one the program shows in its About
# dialog, followed by a Debian revision.
version=$(dpkg-deb -f "$deb" Version)
[[ $version =~ ^1\.3-[0-9]+$ ]] || fail "the package's version is $version, not 1.3 with a Debian revision"
[ -f "$(ls "$debs"/quillmere-dbgsym_*_*.deb)" ] || fail "no -dbgsym package beside $deb"

# Debian compresses the manual page and adds the copyright, the changelog
# and lintian's overrides.
expected=$( (expected_layout | sed 's|^share/man/man6/quillmere.6$|&.gz|'
             printf '%s\n' share/doc/quillmere/changelog.Debian.gz share/doc/quillmere/copyright \
                 share/lintian/overrides/quillmere) | LC_ALL=C sort)
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - | awk '$1 !~ /^d/ {
    path = $6; sub(/^\.\/usr\//, "", path)
    if ($1 ~ /^l/) print path " -> " $8; else print path }' | LC_ALL=C sort)
compare_layout "the package's files" "$expected" "$contents"

# A private root: dpkg keeps its database and log there and touches nothing
# else. The dependencies are the host's, so dpkg is told not to look for them.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status"
# dpkg wants ldconfig and start-stop-daemon on its PATH, which a user's has
# not (they are in the sbin folders).
dpkg=(env PATH="$PATH:/usr/sbin:/sbin" dpkg --root="$root" --log="$root/var/log/dpkg.log")
# A user may install into a root of their own: the package has no maintainer
# scripts that would need a chroot (checked below), and the files are theirs.
[ "$(id -u)" = 0 ] || dpkg+=(--force-not-root)
"${dpkg[@]}" --force-depends -i "$deb" >"$work/dpkg-install.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg-install.log")"
[ "$("${dpkg[@]}" -s quillmere 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] \
    || fail "the package is not installed in the private root"
[ -z "$(ls "$root/var/lib/dpkg/info/" | grep -v -e '^quillmere\.\(list\|md5sums\)$' -e '^format$')" ] \
    || fail "the package brings maintainer scripts: $(ls "$root/var/lib/dpkg/info/")"

entry="$root/usr/share/applications/org.quillmere.quillmere.desktop"
[ "$(desktop_key "$entry" Exec)" = /usr/games/quillmere ] || fail "Exec is not /usr/games/quillmere"
program="$root/usr/libexec/quillmere/quillmere"
readelf -d "$program" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "the program is not linked with -z now"
readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no RELRO segment"
no_runpath "$root/usr"
convert -size 519x74 xc:magenta "$root/usr/share/games/quillmere/1.jpg"
start_as_users "$root" "$entry"

"${dpkg[@]}" --purge quillmere >"$work/dpkg-purge.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg-purge.log")"
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' \
    -not -path './var/lib/dpkg/*' -not -path './var/log' -not -path './var/log/dpkg.log' -printf '%P\n')
[ -z "$left" ] || fail "left behind after removing the package: $left"
echo "package installed, started from its desktop entry and removed without a trace"
