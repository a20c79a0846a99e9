#!/bin/sh
# How a shell test of this folder ends, sourced by each as
#   # shellcheck source=tests/init.sh
#   . "$(dirname "$0")/init.sh"
# Each function prints its words on standard output, as ctest shows it, and
# ends the test with the status that ctest reads:
#   skip_ WHY               77, the test cannot run here and ctest lists it as
#                           skipped; 1 where every test must run, as the
#                           environment says by setting MATRICE_TEST_ALL
#   fail_ WHY               1, what the test checks is wrong
#   framework_failure_ WHY  99, the test's own set-up broke (a failed mktemp,
#                           a fixture of its own missing): ctest counts it as
#                           a failure, and the words say it is not the
#                           program's
# tools_ KIND NEED gives, for such words, the list of KIND (apt or npm) of
# NEED in tests/tools that holds what is missing, and the command that
# prints it, so that no test retypes a list of packages.

skip_() {
    if [ -n "${MATRICE_TEST_ALL-}" ]; then
        printf 'FAILED: %s, and every test must run (MATRICE_TEST_ALL)\n' "$*"
        exit 1
    fi
    printf 'skipped: %s\n' "$*"
    exit 77
}

fail_() {
    printf 'FAILED: %s\n' "$*"
    exit 1
}

framework_failure_() {
    printf 'FAILED: the set-up, not the program: %s\n' "$*"
    exit 99
}

tools_() {
    printf 'one of the tools of "%s %s" in tests/tools (sh tests/tools.sh get %s %s)' \
        "$1" "$2" "$1" "$2"
}
