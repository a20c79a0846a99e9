#!/bin/sh
# Runs Windows programs under wine in a wine prefix of the tests' own, whose
# wineserver runs from before the first test to after the last, so that no
# start races a server that is shutting down.
#
#   wine.sh start PREFIX PROGRAM      a new prefix, its server, and one quiet
#                                     start of PROGRAM as a check
#   wine.sh run PREFIX PROGRAM [ARG...]
#   wine.sh stop PREFIX               stops the server, removes the prefix
#
# Without wine, start skips (init.sh).
set -eu
usage() {
    echo "usage: wine.sh start|run|stop PREFIX [PROGRAM [ARG...]]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
what=$1 prefix=$2
shift 2
# TMPDIR: the server's folder goes in the prefix, which stop removes.
export WINEPREFIX="$prefix" WINEDEBUG=-all TMPDIR="$prefix"

# setarch -R: Debian's wine64 comes without wine's preloader, and then a start
# now and then fails to map wine's shared data where address space
# randomization put something else.
case $what in
start)
    [ $# -ge 1 ] || usage
    for tool in wine wineserver wineboot; do
        command -v "$tool" >/dev/null ||
            skip_ "$tool not found, $(tools_ apt windows-wine)"
    done
    rm -rf "$prefix"
    mkdir -p "$prefix" || framework_failure_ "cannot make the prefix $prefix"
    # On its own, holding none of the tests' pipes; it ends by itself a minute
    # after its last program if nothing stops it.
    wineserver -p60 </dev/null >/dev/null 2>&1
    # The first start of a new prefix prints notices: get it over with here.
    setarch -R wineboot -i </dev/null >/dev/null 2>&1
    err=$(printf '0 0 0' | setarch -R wine "$1" 2>&1 >/dev/null)
    [ -z "$err" ] || fail_ "$(printf 'wine is not quiet:\n%s' "$err")"
    echo "wine is ready in $prefix"
    ;;
run)
    [ $# -ge 1 ] || usage
    exec setarch -R wine "$@"
    ;;
stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
    ;;
*)
    usage
    ;;
esac
