# Shared by the install and package tests (sourced): the installed layout
# against layout.txt, and a start of the program from its desktop entry.
# Needs DISPLAY (an X server with a window manager) and, for the sound, a
# PulseAudio server with a sink named "null" in XDG_RUNTIME_DIR, as the test
# command provides.

fail() { echo "FAIL: $*"; exit 1; }

# The test's work folder, readable by the unprivileged user the program also
# runs as; removed at exit with whatever still runs.
work=$(mktemp -d)
chmod 755 "$work"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# The paths in layout.txt, sorted.
expected_layout() {
    grep -v '^#' "$(dirname "${BASH_SOURCE[0]}")/layout.txt" | sed '/^$/d' | LC_ALL=C sort
}

# Every file and link under a folder, relative to it, written as layout.txt
# writes them, sorted.
actual_layout() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort | while IFS= read -r f; do
        if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
    done)
}

# compare_layout WHAT EXPECTED ACTUAL: fails with the difference.
compare_layout() {
    local d
    d=$(diff <(echo "$2") <(echo "$3")) || fail "$1 differs from layout.txt (< expected, > found):
$d"
}

# no_runpath ROOT: fails if any ELF file under ROOT has a run-time search
# path (RPATH or RUNPATH); the installed files link only system libraries.
no_runpath() {
    local f found=0 elf=0
    while IFS= read -r -d '' f; do
        [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
        elf=$((elf + 1))
        if readelf -d "$f" | grep -Eq '\((RPATH|RUNPATH)\)'; then
            echo "run-time search path in ${f#"$1"}: $(readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)')"
            found=1
        fi
    done < <(find "$1" -type f -print0)
    [ "$elf" -gt 0 ] || fail "no ELF file found under $1"
    [ "$found" = 0 ] || fail "installed ELF files have a run-time search path"
    echo "$elf ELF files, none with a run-time search path"
}

# appstream_notes METAINFO: validates the AppStream metainfo, pedantic, and
# fails on any note but the one AppStream before 1.0 gives: it does not know
# the <developer> element that 1.0 wants in place of <developer_name>.
appstream_notes() {
    local out expected version
    out=$(appstreamcli validate --pedantic --no-net "$1" 2>&1) || fail "metainfo invalid: $out"
    version=$(appstreamcli --version | sed -n 's/^AppStream version: //p')
    if dpkg --compare-versions "$version" lt 1.0; then
        expected="I: org.quillmere.quillmere:$(grep -n '<developer ' "$1" | cut -d: -f1): unknown-tag developer

✔ Validation was successful: infos: 1"
    else
        expected="✔ Validation was successful."
    fi
    [ "$out" = "$expected" ] || fail "AppStream $version gives other notes than expected:
$out"
    echo "metainfo valid for AppStream $version, notes as expected"
}

# start_as_users ROOT ENTRY: starts the program from ENTRY as root with
# root's PATH and as the unprivileged nobody with Debian's default user PATH;
# run by a user, who cannot become another, twice as that user, with each
# PATH.
start_as_users() {
    local root_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    local user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
    if [ "$(id -u)" = 0 ]; then
        start_from_entry "$1" "$2" "$root_path" root
        start_from_entry "$1" "$2" "$user_path" nobody
    else
        echo "not root: the starts as root and as nobody are made as $(id -un)"
        start_from_entry "$1" "$2" "$root_path" "$(id -un)"
        start_from_entry "$1" "$2" "$user_path" "$(id -un)"
    fi
}

# desktop_key FILE KEY: the value of a key of the [Desktop Entry] group.
desktop_key() {
    sed -n "/^\[Desktop Entry\]/,/^\[/s/^$2=//p" "$1" | head -1
}

# start_from_entry ROOT ENTRY PATH USER: runs the entry's Exec line as a
# desktop would, with ROOT put in front of its program path (the staging
# or private root the files were installed into), as USER with only PATH,
# DISPLAY, HOME, the runtime folder and a session bus address that leads
# nowhere in its environment, from /. (Without an address, libdbus with
# dbus-x11 installed would launch a session bus of its own through X11,
# writing ~/.dbus and leaving dbus-launch running.) USER is the test's own
# user or, for a test run as root, another one. Checks that the splash
# appears with the desktop entry's window class and shows 1.jpg (the test
# makes it magenta) half-way; as the test's own user, whose sound server the
# test command started, also that win.wav is heard. Leaves its screenshot in
# $work.
start_from_entry() {
    local root=$1 entry=$2 path=$3 user=$4
    local exec_line program home runtime shot heard recorder="" game
    exec_line=$(desktop_key "$entry" Exec)
    program=${exec_line%% *}
    [[ $program == /* ]] || fail "Exec does not start the program by its full path: $exec_line"
    [ -x "$root$program" ] || fail "Exec names $program, which is not installed"
    home="$work/home-$user"; mkdir -p "$home"
    runtime=$XDG_RUNTIME_DIR
    local run=(env -i PATH="$path" DISPLAY="$DISPLAY" HOME="$home" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent)
    if [ "$user" != "$(id -un)" ]; then
        [ "$(id -u)" = 0 ] || fail "only root can start the program as $user"
        runtime="$work/runtime-$user"; mkdir -m 700 "$runtime"
        chown "$user" "$home" "$runtime"
        run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "${run[@]}")
    fi
    run+=(XDG_RUNTIME_DIR="$runtime" "$root$program")

    heard="$work/heard-$user.wav"
    if [ "$user" = "$(id -un)" ]; then
        parec -d null.monitor --latency-msec=20 --file-format=wav "$heard" &
        recorder=$!
        sleep 0.3
    fi
    (cd / && exec "${run[@]}") &
    game=$!
    local splash=""
    for _ in $(seq 50); do
        splash=$(xdotool search --name '^Form6$' 2>/dev/null | head -1) && [ -n "$splash" ] && break
        sleep 0.1
    done
    [ -n "$splash" ] || fail "no splash within 5 s as $user with PATH=$path"
    local class
    class=$(xprop -id "$splash" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    [ "$class" = "$(desktop_key "$entry" StartupWMClass)" ] \
        || fail "window class '$class' does not match the entry's StartupWMClass"
    sleep 7.5
    shot="$work/shot-$user.png"
    import -window root "$shot"
    kill "$game" $recorder
    wait "$game" $recorder 2>/dev/null || true

    # The splash is centred on the screen; its picture starts at 80, 8.
    local w h x y pixel r g b
    read -r w h < <(identify -format '%w %h\n' "$shot")
    x=$(( (w - 654) / 2 + 80 + 100 )); y=$(( (h - 124) / 2 + 8 + 30 ))
    pixel=$(convert "$shot" -format "%[fx:int(255*p{$x,$y}.r)] %[fx:int(255*p{$x,$y}.g)] %[fx:int(255*p{$x,$y}.b)]" info:)
    read -r r g b <<<"$pixel"
    [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -gt 200 ] || fail "as $user: 1.jpg not shown at $x,$y (saw $pixel)"
    if [ -n "$recorder" ]; then
        local rms
        rms=$(sox "$heard" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
        awk -v r="$rms" 'BEGIN { exit !(r > 0.01) }' || fail "as $user: win.wav not heard (RMS $rms)"
        echo "as $user: win.wav heard (RMS $rms)"
    fi
    # The program writes nothing. Only libpulse, connecting to the sound
    # server, makes the cookie it shares with every client of the user.
    local written
    written=$(cd "$home" && find . -mindepth 1 -not -path ./.config -not -path ./.config/pulse \
        -not -path ./.config/pulse/cookie -printf '%P\n')
    [ -z "$written" ] || fail "as $user the program wrote into its home: $written"
    # Nothing it started runs on: no process is left with this home.
    local pid left=""
    for pid in $(pgrep -u "$user"); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "HOME=$home" \
            && left+=" $pid ($(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline"))"
    done
    [ -z "$left" ] || fail "as $user left running:$left"
    echo "as $user with PATH=$path: started from $exec_line, window class $class, 1.jpg shown"
}
