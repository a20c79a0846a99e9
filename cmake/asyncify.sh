#!/bin/sh
# The web build's link: runs the link command, its arguments, with Asyncify's
# advice, and fails unless the C library's read (__stdio_read) can sleep, as
# the page's reads of standard input must: a wrong name in ASYNCIFY_IMPORTS
# leaves it unable to, and nothing else would say so. The advice, a line for
# each function that can sleep, written by one thread so that its lines stay
# whole, is shown only when the check fails.
advice=$(BINARYEN_CORES=1 "$@" -sASYNCIFY_ADVISE=1 2>&1) || {
    printf '%s\n' "$advice" >&2
    exit 1
}
if ! printf '%s\n' "$advice" | grep -q '^\[asyncify\] __stdio_read can change the state'; then
    printf '%s\n' "$advice" >&2
    echo "asyncify.sh: the C library's read of standard input cannot sleep" >&2
    exit 1
fi
printf '%s\n' "$advice" | grep -v '^\[asyncify\] .* can change the state' || true
