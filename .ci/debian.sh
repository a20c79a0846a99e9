#!/bin/bash
# Tries the project on fresh Debian systems with Debian's own tools, as a
# newcomer, a user and Debian's own CI would:
#   debian.sh roots DIR                 makes minimal roots in DIR
#   debian.sh check DIR DEBS [CHECK...] runs the checks (all, or those named)
#                                       side by side, with those roots and
#                                       DEBS, the folder that holds the
#                                       release's Debian packages
# The checks, each in a testbed of its own, made from a fresh root by
# autopkgtest or piuparts; a docs' command has only the docs' packages for it:
#   bullseye:run-command  the README's run command, and a dialogue through it
#   bullseye:plain-tests  the plain-CMake tests, none skipped
#   SUITE:test-command    the test command, on bookworm, trixie and testing
#   SUITE:clang           the clang workflow, on trixie and testing
#   SUITE:package         on bookworm and trixie, the package built from the
#                         sources, and its as-installed tests (debian/tests)
#   SUITE:piuparts        on bookworm and trixie, the release's amd64 package
#                         installed and purged
#   bookworm:arm64        the release's arm64 package installed on amd64 with
#                         its arm64 libraries, a dialogue through it, purged
#   testing:debian-build  the package built as Debian builds it, its suite
#                         included, then lintian and blhc on what it made
#   reprotest             the package built twice here, varied by reprotest
# The first check that fails, or does not run, stops the others and fails the
# whole, with the end of its log. Needs root.
set -euo pipefail

MIRROR=http://deb.debian.org/debian
# What the docs tell a newcomer to install on Debian and to run, word for
# word.
RUN_PACKAGES="cmake make g++"
TEST_PACKAGES="cmake make g++ libgtest-dev strace mandoc"
CLANG_PACKAGES="clang clang-tidy"
RUN_BUILD="cmake -S . -B build && cmake --build build"
RUN_PROGRAM="./build/matrice"
PLAIN_TESTS="cmake -S . -B build-tests -DBUILD_TESTING=ON && cmake --build build-tests && (cd build-tests && ctest --output-on-failure)"
TEST_COMMAND="cmake --workflow --preset test"
CLANG_COMMAND="cmake --workflow --preset clang"
CHECKS=(bullseye:run-command bullseye:plain-tests bookworm:test-command
    bookworm:package bookworm:piuparts bookworm:arm64 trixie:test-command
    trixie:clang trixie:package trixie:piuparts testing:test-command
    testing:clang testing:debian-build reprotest)
# Debian 13's debconf leaves this empty folder behind, whatever package is
# installed and purged, which Debian 12's piuparts does not know to ignore.
PIUPARTS=(piuparts --ignore=/var/cache/debconf/tmp.ci/ -m "$MIRROR")

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# Each root keeps its package lists, so that a testbed made from it can
# install at once, and has dpkg do without fsync, as a testbed is thrown
# away. The mirror's Release file for testing may be past its Valid-Until
# date; the root keeps the option that allows it.
cmd_roots() {
    local dir=$1 opts=(--variant=minbase --skip=cleanup/apt/lists
        --dpkgopt=force-unsafe-io) pids=() suite pid
    mkdir -p "$dir"
    for suite in bullseye bookworm trixie; do
        mmdebstrap "${opts[@]}" "$suite" "$dir/$suite.tar.gz" &
        pids+=($!)
    done
    mmdebstrap "${opts[@]}" --aptopt='Acquire::Check-Valid-Until "false"' \
        testing "$dir/testing.tar.gz" &
    pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid"; done
}

# autopkgtest SUITE ARGS...: autopkgtest in a fresh testbed made from the
# root of SUITE.
autopkgtest_in() {
    local suite=$1
    shift
    autopkgtest "$@" -- unshare --tarball "$DIR/$suite.tar.gz"
}

# A test of the sources, NAME, in a fresh testbed of SUITE, with only the
# packages DEPENDS: test SUITE NAME DEPENDS COMMAND.
test_in() {
    local control=$WORK/$1-$2.control
    printf '%s\n' "Test-Command: $4" "Depends: $3" "Features: test-name=$2" \
        "Restrictions: allow-stderr" >"$control"
    autopkgtest_in "$1" --no-built-binaries --override-control="$control" \
        "$TREE"
}

# The check SUITE:WHAT.
check() {
    local suite=${1%%:*} what=${1#*:} scripts
    case $what in
    run-command)
        test_in "$suite" "$what" "${RUN_PACKAGES// /, }" \
            "$RUN_BUILD && debian/tests/dialogue $RUN_PROGRAM"
        ;;
    plain-tests)
        test_in "$suite" "$what" "${TEST_PACKAGES// /, }" \
            "log=\$AUTOPKGTEST_TMP/log; $PLAIN_TESTS >\"\$log\" 2>&1 || { cat \"\$log\"; exit 1; }; cat \"\$log\"; ! grep -q 'tests did not run' \"\$log\""
        ;;
    test-command)
        test_in "$suite" "$what" "${TEST_PACKAGES// /, }" "$TEST_COMMAND"
        ;;
    clang)
        test_in "$suite" "$what" "${TEST_PACKAGES// /, }, ${CLANG_PACKAGES// /, }" \
            "$CLANG_COMMAND"
        ;;
    package)
        # Built without the suite, which the test "suite" runs on the
        # installed program.
        autopkgtest_in "$suite" --env=DEB_BUILD_OPTIONS=nocheck "$TREE"
        ;;
    debian-build)
        test_in "$suite" "$what" "@builddeps@, lintian, blhc" \
            "cp -R . \"\$AUTOPKGTEST_TMP/matrice\" && cd \"\$AUTOPKGTEST_TMP/matrice\" && { dpkg-buildpackage -b -us -uc >../build.log 2>&1 || { tail -n 100 ../build.log; exit 1; }; } && grep 'tests passed' ../build.log && lintian -I -E --pedantic --fail-on error,warning,info,pedantic,experimental ../*.changes && blhc --debian ../build.log && echo 'lintian and blhc: nothing to say'"
        ;;
    piuparts)
        "${PIUPARTS[@]}" -b "$DIR/$suite.tar.gz" -d "$suite" \
            "$DEBS"/matrice_*_amd64.deb
        ;;
    arm64)
        # As Debian runs a foreign package: arm64 is added to dpkg's
        # architectures before piuparts records the root's state, and the
        # program runs under qemu, registered with binfmt_misc, whose F flag
        # keeps the emulator usable in a chroot. The root's own sources are
        # kept, as the arm64 C library must be the version of the amd64 one,
        # from the updates. apt counts the arm64 C library as essential, and
        # would refuse to purge what it installed.
        mountpoint -q /proc/sys/fs/binfmt_misc ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] ||
            cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
        scripts=$WORK/arm64-scripts
        mkdir "$scripts"
        printf '%s\n' '#!/bin/sh' 'set -e' 'dpkg --add-architecture arm64' \
            "echo 'APT::Get::Allow-Remove-Essential \"true\";' >/etc/apt/apt.conf.d/90arm64" \
            >"$scripts/post_chroot_unpack_arm64"
        cp "$TREE/debian/tests/dialogue" "$scripts/post_install_dialogue"
        chmod +x "$scripts"/*
        "${PIUPARTS[@]}" --keep-sources-list --scriptsdir="$scripts" \
            -b "$DIR/$suite.tar.gz" -d "$suite" "$DEBS"/matrice_*_arm64.deb
        ;;
    reprotest)
        # All that reprotest varies but the user, as its call of sudo is
        # refused here. Without the suite, which runs in the other checks:
        # faketime, which reprotest preloads to vary the time, opens a file
        # on descriptor 0, so that the suite's rows that start the program
        # with a standard stream closed fail.
        cd "$TREE"
        reprotest --min-cpus=2 --vary=-user_group \
            -c 'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc -Pnocheck' \
            . '../*.deb'
        ;;
    *)
        echo "no such check: $1" >&2
        return 2
        ;;
    esac
}

# The package lists and commands checked here are the docs', word for word,
# and not the start of a longer list.
check_docs() {
    local text re
    for text in "apt-get install $RUN_PACKAGES" \
        "apt-get install $TEST_PACKAGES" "apt-get install $CLANG_PACKAGES" \
        "$RUN_BUILD && $RUN_PROGRAM" "$PLAIN_TESTS" "$TEST_COMMAND" \
        "$CLANG_COMMAND"; do
        re=$(printf '%s' "$text" | sed 's/[][\.*^$+?(){}|]/\\&/g')
        if ! grep -q -E -- "$re([^ a-z0-9+.-]|\$)" "$SRC/README.md" "$SRC/CONTRIBUTING.md"; then
            echo "the docs do not say: $text"
            return 1
        fi
    done
    echo "the docs say each command and package list checked"
}

# One check, run by cmd_check: its log in WORK, and what it found, or the end
# of its log, on standard output.
cmd_one() {
    local log=$WORK/$1.log start=$SECONDS
    # In the background, so that set -e holds in it, as it would not in a
    # condition.
    check "$1" >"$log" 2>&1 </dev/null &
    if wait "$!"; then
        echo "ok: $1, in $((SECONDS - start)) s"
        # The results of autopkgtest (each shown twice in its log), of the
        # suite, of piuparts, reprotest, lintian and blhc.
        grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP)|INFO: PASS|^Reproduction successful|^[0-9]+% tests passed|^lintian and blhc' "$log" |
            awk '!seen[$0]++ { print "    " $0 }'
    else
        echo "FAILED: $1, after $((SECONDS - start)) s; the end of its log:"
        tail -n 60 "$log" | sed 's/^/    | /'
        return 1
    fi
}

cmd_check() {
    DIR=$(realpath "$1") DEBS=$(realpath "$2")
    shift 2
    SRC=$(realpath "$(dirname "$0")/..")
    WORK=$(mktemp -d)
    # shellcheck disable=SC2064 # WORK is set now
    trap "rm -rf '$WORK'" EXIT
    check_docs
    # autopkgtest uses user namespaces, with subordinate ids for root.
    grep -q '^root:' /etc/subuid || echo root:100000:65536 >>/etc/subuid
    grep -q '^root:' /etc/subgid || echo root:100000:65536 >>/etc/subgid
    # The files git knows, as a tree not yet built, for the checks to build.
    TREE=$WORK/matrice
    mkdir "$TREE"
    git -C "$SRC" ls-files -z --cached --others --exclude-standard |
        tar -C "$SRC" --null -T - --ignore-failed-read -cf - | tar -C "$TREE" -xf -
    export DIR DEBS WORK TREE
    [ $# -gt 0 ] || set -- "${CHECKS[@]}"
    parallel --will-cite --halt now,fail=1 --jobs 0 "$0" one ::: "$@"
}

[ "$(id -u)" -eq 0 ] || { echo "debian.sh: must run as root" >&2; exit 2; }
case ${1-} in
roots) [ $# -eq 2 ] || usage; cmd_roots "$2" ;;
check) [ $# -ge 3 ] || usage; shift; cmd_check "$@" ;;
one) [ $# -eq 2 ] || usage; cmd_one "$2" ;; # from cmd_check
*) usage ;;
esac
