#!/usr/bin/env bash
# The program must start without the sound libraries: libsndfile (with the
# codecs it pulls in) and libpulse belong to the sound module, which is opened
# later. Lists every library the dynamic loader maps at start (the whole
# closure, as ldd does) and fails if one of them is among them; also checks
# that the module beside the program has them, so the check is not vacuous.
set -euo pipefail
program=$1
module=$2
sound='lib(sndfile|pulse|pulse-simple|pulsecommon[^ ]*|FLAC|vorbis[a-z]*|opus|mpg123|mp3lame|ogg|asyncns)\.so'

at_start=$(LD_TRACE_LOADED_OBJECTS=1 "$program")
echo "$program maps $(echo "$at_start" | wc -l) libraries at start"
if found=$(echo "$at_start" | grep -E "$sound"); then
    echo "FAIL: sound libraries loaded at start:"
    echo "$found"
    exit 1
fi
in_module=$(LD_TRACE_LOADED_OBJECTS=1 /lib64/ld-linux-x86-64.so.2 --list "$module" | grep -cE "$sound" || true)
[ "$in_module" -ge 2 ] || { echo "FAIL: $module does not bring the sound libraries ($in_module found)"; exit 1; }
echo "none of them at start; the sound module brings $in_module"
