#!/bin/sh
# Checks that the build BUILD compiled the program with each FLAG, as its
# compile_commands.json says: that FLAG is the last word on what it sets, so
# that no later -fno-stack-protector or -U_FORTIFY_SOURCE undoes it.
# usage: hardening.sh BUILD FLAG...
if [ $# -lt 2 ]; then
    echo "usage: hardening.sh BUILD FLAG..." >&2
    exit 2
fi
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
build=$1
shift
command=$(grep -o '"command": "[^"]*main\.cpp"' "$build/compile_commands.json") ||
    fail_ "no compile command for main.cpp in $build"

# What a compiler flag sets: the macro that -D or -U names, or the feature
# that -f or -fno- names, each kind of stack protector the same, and each of
# position-independent code.
setting() {
    case $1 in
    -D* | -U*) echo "${1%%=*}" | cut -c3- ;;
    -f*) echo "${1#-f}" | sed 's/^no-//; s/^stack-protector.*/stack-protector/;
        s/^[pP][iI][eEcC]$/pic/' ;;
    *) echo "$1" ;;
    esac
}

set -f # the words of the command are not patterns
failed=0
for flag in "$@"; do
    want=$(setting "$flag") last=''
    for word in ${command#*: }; do
        [ "$(setting "$word")" != "$want" ] || last=$word
    done
    if [ "$last" = "$flag" ]; then
        echo "ok: $flag"
    else
        echo "FAILED: not $flag but ${last:-nothing} in: $command"
        failed=1
    fi
done
exit $failed
