#!/bin/sh
# The web build's link, run as: emlink.sh LINK-COMMAND...
#
# Emscripten's optimizer runs under Node and needs Debian's acorn
# (node-acorn), which a Node other than Debian's does not look for.
#
# The link fails unless the C library's read (__stdio_read) can sleep, as
# the page's reads of standard input must: a wrong name in ASYNCIFY_IMPORTS
# leaves it unable to, and nothing else would say so. Asyncify's advice
# lists each function that can sleep, a line each, from one thread so that
# the lines stay whole; it is shown only when the check fails.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
advice=$(BINARYEN_CORES=1 "$@" -sASYNCIFY_ADVISE=1 2>&1) || {
    printf '%s\n' "$advice" >&2
    exit 1
}
if ! printf '%s\n' "$advice" | grep -q '^\[asyncify\] __stdio_read can change the state'; then
    printf '%s\n' "$advice" >&2
    echo "emlink.sh: the C library's read of standard input cannot sleep" >&2
    exit 1
fi
printf '%s\n' "$advice" | grep -v '^\[asyncify\] .* can change the state' || true
