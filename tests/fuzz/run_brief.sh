#!/usr/bin/env bash
# Runs the fuzz target for a few seconds: every seed first, then new inputs
# into a scratch folder (the seed corpus in the tree is only read).
set -euo pipefail
fuzzer=$1
seeds=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# LeakSanitizer at exit would report Qt's global objects, which live to the end.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
"$fuzzer" -max_total_time="${QUILLMERE_FUZZ_SECONDS:-5}" -timeout=30 -rss_limit_mb=2048 \
    -artifact_prefix="$scratch/" "$scratch" "$seeds" 2>"$scratch/log" || {
    tail -40 "$scratch/log"
    for crash in "$scratch"/crash-* "$scratch"/timeout-* "$scratch"/oom-*; do
        [ -e "$crash" ] && echo "input kept: $crash ($(stat -c %s "$crash") bytes)" && base64 -w0 "$crash" | head -c 2000 && echo
    done
    exit 1
}
grep -E '^(#[0-9]+.*(INITED|DONE)|Done)' "$scratch/log" || true
