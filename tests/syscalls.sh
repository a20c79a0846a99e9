#!/bin/sh
# Checks, call by call, how the program uses its standard streams, with its
# standard output on /dev/null and its standard error on /dev/zero: character
# devices, which a Windows program under wine takes for a console.
# - The dialogue over a full matrix, as many rows and columns as the limit,
#   of matrice_test's table, read from a pipe: each prompt and each listing
#   line reaches standard output in one write of its own, flushed as it ends
#   (the writes that matrice_test --full-matrix-writes lists).
# - An error line reaches standard error in one write, text and line end, for
#   bad input and for a failed read.
# - Standard input a folder: one read fails, and nothing is read after it.
# - Standard output on a file: closed at the end, with no call on it after
#   that; a failed close, made so by strace, gives the output error line and
#   exit status 1 (a Linux program only).
# Writes are told apart by the device they go to, which strace -y shows, not
# by file descriptor: wine writes through descriptors of its own.
#
# usage: syscalls.sh MATRICE_TEST [--windows] PROGRAM [ARG...]
# MATRICE_TEST is the test program, which gives the dialogue; --windows, as
# for it, says that PROGRAM [ARG...] runs a Windows program (under wine),
# whose lines end with CR LF. Skips without strace, or where it cannot
# trace, as where ptrace is not allowed (init.sh).
if [ $# -lt 2 ]; then
    echo "usage: syscalls.sh MATRICE_TEST [--windows] PROGRAM [ARG...]" >&2
    exit 2
fi
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
# strace names errors in the C library's words, which follow the locale.
export LC_ALL=C
command -v strace >/dev/null ||
    skip_ "strace not found, $(tools_ apt test)"
msg=$(strace -o /dev/null true 2>&1) || skip_ "strace cannot trace here: $msg"
test=$1
shift
windows='' eol='\n'
if [ "$1" = --windows ]; then
    windows=--windows eol='\r\n'
    shift
fi
dir=$(mktemp -d) || framework_failure_ "no temporary folder (mktemp -d)"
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
# Runs the program under strace, with the options given first, its standard
# output on the file $dir/out and its standard error on $dir/err; its exit
# status is the program's.
to_file() {
    strace -f -qq -y -s 256 -o "$dir/trace" "$@" >"$dir/out" 2>"$dir/err"
}
# The calls on the file $dir/out from its first close on, with no descriptor
# number, as a Windows program under wine uses descriptors of wine's. A call
# on a closed descriptor shows no file: one on descriptor 1 is listed too.
after_close() {
    sed -n "\\|^[0-9 ]*close([0-9]*<$dir/out>)|,\$p" "$dir/trace" |
        grep -E "^[0-9 ]*[a-z0-9_]+\\((1|[0-9]+<$dir/out>)[,)]" |
        sed 's/^[0-9 ]*//; s/([0-9]*</(</; s/) *= /) = /'
}
# Each close, with its result.
closes() {
    sed -n 's/^[0-9 ]*\(close(.*\)) *= /\1) = /p' "$dir/trace"
}
# Compares what was seen, $dir/got, with what was wanted, $dir/want.
compare() {
    if diff -u "$dir/want" "$dir/got"; then
        echo "$1: $(wc -l <"$dir/got") calls, as expected"
    else
        echo "$1: not as expected"
        failed=1
    fi
}
# Compares the exit status $2 with the one wanted, $3.
check_status() {
    if [ "$2" = "$3" ]; then
        echo "$1: exit status $2, as expected"
    else
        echo "$1: exit status $2, not $3"
        failed=1
    fi
}
# The error line $1 of the program's words, as the test program reads them,
# as strace quotes the data of its write.
error_line() {
    word=$("$test" --word "$1") || framework_failure_ "$test --word $1 failed"
    printf '"%s%s"\n' "$word" "$eol"
}

"$test" $windows --full-matrix-writes >"$dir/want" ||
    framework_failure_ "$test --full-matrix-writes failed"
"$test" --full-matrix-input | trace "$@" || fail_ "the program failed"
writes /dev/null >"$dir/got"
compare "prompts and listing lines"

error_line num_err >"$dir/want"
printf '1 x\n' | trace "$@"
writes /dev/zero >"$dir/got"
compare "error line for bad input"

error_line in_err >"$dir/want"
trace "$@" </
writes /dev/zero >"$dir/got"
compare "error line for a failed read"
printf '%s\n' '-1 EISDIR (Is a directory)' >"$dir/want"
reads >"$dir/got"
compare "reads of a folder"

# Standard output on a file, closed at the end; every call is traced, so that
# one on the closed descriptor would show.
echo "close(<$dir/out>) = 0" >"$dir/want"
"$test" --full-matrix-input | to_file "$@"
check_status "exit status, output on a file" $? 0
after_close >"$dir/got"
compare "calls on standard output from its close on"

# A close of standard output that fails, as it may on a network file system.
# -P keeps the trace and the injection to calls on the two files, so every
# close made to fail is listed; the dynamic loader checks its own closes, and
# would fail at the first.
if [ -n "$windows" ]; then
    echo "failed close: skipped, wine ignores the result of its close(2)"
else
    "$test" --full-matrix-input | to_file -P "$dir/out" -P "$dir/err" \
        -e trace=close,write -e inject=close:error=EIO "$@"
    check_status "exit status, close of standard output failed" $? 1
    echo "close(1<$dir/out>) = -1 EIO (Input/output error) (INJECTED)" \
        >"$dir/want"
    closes >"$dir/got"
    compare "closes, the one of standard output failed"
    error_line out_err >"$dir/want"
    writes "$dir/err" >"$dir/got"
    compare "error line for a failed close"
fi

exit $failed
