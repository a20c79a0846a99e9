#!/bin/sh
# The tools of tests/tools, beside this script:
#   tools.sh get apt|npm [NEED...]  the packages of the lists of NEED (all
#                                   the lists of that kind if none), on one
#                                   line
#   tools.sh get emscripten         the Emscripten versions, one a line
# for .ci/install, before anything is built, and cmake/emlink.sh. The tools
# test, which holds the docs to these lists, is the test program's
# (matrice_test --check-tools).
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/tools

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# lists KIND [NEED...]: "NEED WORD..." of each list of KIND (of NEED).
lists() {
    kind=$1
    shift
    awk -v kind="$kind" -v needs=" $* " '
    $1 == kind && (needs == "  " || index(needs, " " $2 " ")) {
        $1 = ""
        print substr($0, 2)
    }' "$tools"
}

cmd_get() {
    case $1 in
    apt | npm)
        lists "$@" | awk '{ $1 = ""; all = all $0 } END { print substr(all, 2) }'
        ;;
    emscripten) awk '$1 == "emscripten" { print $3 }' "$tools" ;;
    *) usage ;;
    esac
}

case ${1-} in
get) [ $# -ge 2 ] || usage; shift; cmd_get "$@" ;;
*) usage ;;
esac
