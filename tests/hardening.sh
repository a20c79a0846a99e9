#!/bin/sh
# Checks that the build BUILD compiled the program with each FLAG, as its
# compile_commands.json says.
# usage: hardening.sh BUILD FLAG...
if [ $# -lt 2 ]; then
    echo "usage: hardening.sh BUILD FLAG..." >&2
    exit 2
fi
build=$1
shift
command=$(grep -o '"command": "[^"]*main\.cpp"' "$build/compile_commands.json") ||
    { echo "no compile command for main.cpp in $build"; exit 1; }
failed=0
for flag in "$@"; do
    case " ${command#*: } " in
    *" $flag "*) echo "ok: $flag" ;;
    *) echo "FAILED: no $flag in: $command"; failed=1 ;;
    esac
done
exit $failed
