#!/bin/sh
# Checks, call by call, how the program uses its standard streams, with its
# standard output on /dev/null and its standard error on /dev/zero: character
# devices, which a Windows program under wine takes for a console.
# - The 10 by 10 dialogue of matrice_test's table, read from a pipe: each
#   prompt and each listing line reaches standard output in one write of its
#   own, flushed as it ends (the writes that matrice_test --fixture-writes
#   lists).
# - An error line reaches standard error in one write, text and line end, for
#   bad input and for a failed read.
# - Standard input a folder: one read fails, and nothing is read after it.
# Writes are told apart by the device they go to, which strace -y shows, not
# by file descriptor: wine writes through descriptors of its own.
#
# usage: syscalls.sh MATRICE_TEST [--windows] PROGRAM [ARG...]
# MATRICE_TEST is the test program, which gives the dialogue; --windows, as
# for it, says that PROGRAM [ARG...] runs a Windows program (under wine),
# whose lines end with CR LF. Exits 77 (skipped) without strace.
command -v strace >/dev/null || { echo "strace not found: skipped"; exit 77; }
if [ $# -lt 2 ]; then
    echo "usage: syscalls.sh MATRICE_TEST [--windows] PROGRAM [ARG...]" >&2
    exit 2
fi
test=$1
shift
windows='' eol='\n'
if [ "$1" = --windows ]; then
    windows=--windows eol='\r\n'
    shift
fi
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# Runs the program under strace; its exit status is the program's. -f follows
# wine's processes and threads; -P keeps only the calls on the two devices
# and on a folder given as input.
trace() {
    strace -f -qq -y -P /dev/null -P /dev/zero -P / -o "$dir/trace" \
        -e trace=read,write -s 256 "$@" >/dev/null 2>/dev/zero
}
# The data of each write to the device $1, as quoted strings.
writes() {
    sed -n "s|^[0-9 ]*write([0-9]*<$1>, \\(\".*\"\\), [0-9]*) *= [0-9]*\$|\\1|p" \
        "$dir/trace"
}
# The result of each read of a folder.
reads() {
    sed -n 's|^[0-9 ]*read([0-9]*</>, .*) *= \(.*\)$|\1|p' "$dir/trace"
}
# Compares what was seen, $dir/got, with what was wanted, $dir/want.
check() {
    if diff -u "$dir/want" "$dir/got"; then
        echo "$1: $(wc -l <"$dir/got") calls, as expected"
    else
        echo "$1: not as expected"
        failed=1
    fi
}
# An error line as strace quotes the data of its write.
error_line() {
    printf '"%s%s"\n' "$1" "$eol"
}

"$test" $windows --fixture-writes >"$dir/want" || exit 1
"$test" --fixture-input | trace "$@" || { echo "the program failed"; exit 1; }
writes /dev/null >"$dir/got"
check "prompts and listing lines"

error_line 'Eroare: se astepta un numar intreg intre -2147483648 si 2147483647' \
    >"$dir/want"
printf '1 x\n' | trace "$@"
writes /dev/zero >"$dir/got"
check "error line for bad input"

error_line 'Eroare: intrarea nu poate fi citita' >"$dir/want"
trace "$@" </
writes /dev/zero >"$dir/got"
check "error line for a failed read"
printf '%s\n' '-1 EISDIR (Is a directory)' >"$dir/want"
reads >"$dir/got"
check "reads of a folder"

exit $failed
