#!/bin/sh
# Checks, call by call, how the program uses its standard streams:
# - a full 10 by 10 dialogue read from a pipe: each prompt reaches standard
#   output in one write of its own, made before the read that answers it, and
#   each listing line in one write of its own, flushed as it ends;
# - an error line reaches standard error in one write, text and line end;
# - standard input a folder: one read fails, and nothing is read after it.
# usage: syscalls.sh PROGRAM [ARG...]; exits 77 (skipped) without strace.
command -v strace >/dev/null || { echo "strace not found: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# Runs the program under strace; its exit status is the program's.
trace() {
    strace -qq -o "$dir/trace" -e trace=read,write -s 256 "$@" >/dev/null 2>&1
}
# The data of each write on file descriptor $1, as quoted strings.
writes() {
    sed -n "s/^write($1, \\(\".*\"\\), [0-9]*) *= [0-9]*\$/\\1/p" "$dir/trace"
}
# The result of each read of standard input.
reads() {
    sed -n 's/^read(0, .*) *= \(.*\)$/\1/p' "$dir/trace"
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

# Row i, column j (from 1) holds (i-1)*10 + j-1; the value 55 is left out.
{
    echo 10 10
    seq 0 99 | paste -d' ' - - - - - - - - - -
    echo 55
} >"$dir/in"
{
    echo '"Numar linii "'
    echo '"Numar coloane "'
    for i in 1 2 3 4 5 6 7 8 9 10; do
        for j in 1 2 3 4 5 6 7 8 9 10; do echo "\"a[$i][$j]=\""; done
    done
    echo '"Stergeti elementul "'
    for i in 1 2 3 4 5 6 7 8 9 10; do
        for j in 1 2 3 4 5 6 7 8 9 10; do
            v=$(((i - 1) * 10 + j - 1))
            [ "$v" = 55 ] || printf '"a[%s][%s]=%s\\n"\n' "$i" "$j" "$v"
        done
    done
} >"$dir/want"
cat "$dir/in" | trace "$@" || { echo "the program failed"; exit 1; }
writes 1 >"$dir/got"
check "prompts and listing lines"

printf '%s\n' '"Eroare: se astepta un numar intreg intre -2147483648 si 2147483647\n"' \
    >"$dir/want"
printf '1 x\n' | trace "$@"
writes 2 >"$dir/got"
check "error line for bad input"

printf '%s\n' '"Eroare: intrarea nu poate fi citita\n"' >"$dir/want"
trace "$@" </
writes 2 >"$dir/got"
check "error line for a failed read"
printf '%s\n' '-1 EISDIR (Is a directory)' >"$dir/want"
reads >"$dir/got"
check "reads of a folder"

exit $failed
