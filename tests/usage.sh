#!/bin/sh
# Checks that each SCRIPT, run with no arguments by the interpreter that its
# first line names, prints a usage and ends with status 2, and that the
# usage names every option that the script's parser takes, each "--NAME)"
# of its case, so that a usage cannot leave one out.
# usage: usage.sh SCRIPT...
[ $# -ge 1 ] || { echo "usage: usage.sh SCRIPT..." >&2; exit 2; }
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
failed=0
for script; do
    [ -f "$script" ] || framework_failure_ "no script $script"
    interpreter=$(sed -n '1s/^#! *//p' "$script")
    text=$($interpreter "$script" 2>&1 </dev/null)
    status=$?
    if [ "$status" -ne 2 ]; then
        printf 'FAILED: %s: status %s, not 2, with no arguments\n' "$script" "$status"
        failed=1
    fi
    missing=$(sed -n 's/^ *\(--[a-z0-9-]*\)).*/\1/p' "$script" | sort -u |
        while read -r option; do
            printf '%s\n' "$text" | grep -q -e "$option\\b" || echo "$option"
        done)
    if [ -n "$missing" ]; then
        printf 'FAILED: %s: its usage leaves out %s:\n%s\n' "$script" \
            "$(printf '%s\n' "$missing" | paste -s -d " " -)" "$text"
        failed=1
    else
        echo "ok: $script: its usage names every option"
    fi
done
exit $failed
