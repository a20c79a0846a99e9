#!/bin/sh
# The web build's link, run as: emlink.sh LINK-COMMAND...
#
# Emscripten's optimizer runs under Node and needs Debian's acorn
# (node-acorn), which a Node other than Debian's does not look for.
#
# Asyncify instruments only the functions that CMakeLists.txt names, and
# nothing but a page's read that hangs or traps would show that a read of
# standard input can no longer sleep. So the link fails unless:
# - the C library's read (__stdio_read) calls an import that can sleep: a
#   wrong name in ASYNCIFY_IMPORTS leaves it unable to;
# - each name in the list matches a function: of one that a new libc++
#   renames or inlines, Emscripten only warns;
# - each function that a read goes through when it sleeps, from main down,
#   is instrumented: the frames below, as stack traces show them, each a
#   regular expression for whole names, and one line for a frame that
#   Emscripten's versions name differently. Each must match one function
#   at least, and each function that it matches must be instrumented.
# Asyncify's advice says of each function whether it is instrumented, a
# line each, from one thread so that the lines stay whole; it is shown only
# when a check fails.
frames='main
main::.*\(int\) const
std::__2::num_get<char, .*>::do_get\(.*, long&\) const
bool std::__2::operator[!=]=.*\(std::__2::istreambuf_iterator<char, .*
std::__2::istreambuf_iterator<char, .*>::(equal|__test_for_eof).*
std::__2::basic_streambuf<char, .*>::sgetc.*
std::__2::__stdinbuf<char>::underflow\(\)
std::__2::__stdinbuf<char>::__getchar\(bool\)
getc
__uflow
__stdio_read'

export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
advice=$(BINARYEN_CORES=1 "$@" -sASYNCIFY_ADVISE=1 2>&1) || {
    printf '%s\n' "$advice" >&2
    exit 1
}
fail() {
    printf '%s\n' "$advice" >&2
    echo "emlink.sh: $1" >&2
    exit 1
}
printf '%s\n' "$advice" | grep -q '^\[asyncify\] __stdio_read can change the state' ||
    fail "the C library's read of standard input cannot sleep"
unmatched=$(printf '%s\n' "$advice" | grep '^warning: Asyncify .*list contained')
[ -z "$unmatched" ] ||
    fail "a name in the list of what a read can sleep in matches no function:
$unmatched"
# "1 NAME" for each function that is instrumented, "0 NAME" for the others,
# NAME as the C++ compiler writes it, which the advice writes with spaces,
# commas, parentheses and brackets escaped.
states=$(printf '%s\n' "$advice" |
    sed -n "s/^\[asyncify\] \(.*\)'s state is set based on the only-list to \([01]\)$/\2 \1/p" |
    sed 's/\\20/ /g; s/\\2c/,/g; s/\\28/(/g; s/\\29/)/g; s/\\5b/[/g; s/\\5d/]/g')
printf '%s\n' "$frames" | while read -r frame; do
    printf '%s\n' "$states" | grep -Eq "^1 ($frame)$" ||
        fail "a read of standard input cannot sleep: no function $frame is instrumented"
    left=$(printf '%s\n' "$states" | sed -En "s/^0 ($frame)$/\1/p")
    [ -z "$left" ] ||
        fail "a read of standard input cannot sleep in what is not instrumented:
$left"
done || exit 1
printf '%s\n' "$advice" | grep -v '^\[asyncify\] ' || true
