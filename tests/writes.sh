#!/bin/sh
# Checks how a full 10 by 10 dialogue read from a pipe reaches standard output:
# each prompt in one write of its own, made before the read that answers it,
# and each listing line in one write of its own, flushed as it ends.
# usage: writes.sh PROGRAM [ARG...]; exits 77 (skipped) without strace.
command -v strace >/dev/null || { echo "strace not found: skipped"; exit 77; }
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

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

cat "$dir/in" | strace -qq -o "$dir/trace" -e trace=write -s 256 "$@" \
    >/dev/null || { echo "the program failed"; exit 1; }
sed -n 's/^write(1, \(".*"\), [0-9]*) *= [0-9]*$/\1/p' "$dir/trace" >"$dir/got"
diff -u "$dir/want" "$dir/got" && echo "$(wc -l <"$dir/got") writes, as expected"
