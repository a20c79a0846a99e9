#!/bin/bash
# Tries the release on fresh Debian systems with Debian's own tools, as a
# newcomer, a user and Debian's own builders would:
#   debian.sh roots DIR                 makes minimal roots in DIR
#   debian.sh check DIR PKGS [CHECK...] runs the checks (all, or those named)
#                                       side by side, with those roots and
#                                       PKGS, the folder of the release's
#                                       packages
# The checks, each in a testbed of its own, made from a fresh root by
# autopkgtest, piuparts or sbuild, but reprotest, which builds here; a docs'
# command runs in the sources unpacked from the release's tarball, with only
# the docs' packages for it:
#   bullseye:run-command  the README's run command, and a dialogue through it
#   bullseye:plain-tests  the plain-CMake tests
#   SUITE:test-command    the test command, on bookworm, trixie and testing
#   SUITE:clang           the clang workflow, on trixie and testing
#   SUITE:web             the web workflow, on bookworm and trixie, each with
#                         its own Emscripten and Node
#   SUITE:package         on bookworm and trixie, the release's amd64 package
#                         installed and tested by the tests of its .dsc
#   SUITE:piuparts        on bookworm and trixie, the release's amd64 package
#                         installed and purged
#   bookworm:arm64        the release's arm64 package installed on amd64 with
#                         its arm64 libraries, a dialogue through it, purged
#   bookworm:sbuild       the release's .dsc built by sbuild as Debian's
#                         builders build it, its suite included, and the
#                         amd64 package compared with the release's
#   testing:debian-build  the .dsc built, source and binaries, its suite
#                         included, then lintian and blhc on what it made
#   reprotest             the package built twice here, varied by reprotest
# No test of a suite may be skipped but those that its runtime cannot run
# (MATRICE_TEST_ALL). The first check that fails stops the others and fails
# the whole, with the end of its log. Needs root.
set -euo pipefail
shopt -s extglob

MIRROR=http://deb.debian.org/debian
# What the docs tell a newcomer to install on Debian and to run, as each doc
# says it (check_docs).
RUN_PACKAGES="cmake make g++"
TEST_PACKAGES="cmake make g++ libgtest-dev strace mandoc"
CLANG_PACKAGES="clang clang-tidy"
WEB_PACKAGES="emscripten chromium chromium-driver python3-selenium webkit2gtk-driver xvfb xauth firefox-esr orca at-spi2-core xdotool matchbox-window-manager dbus-x11 npm"
RUN_BUILD="cmake -S . -B build && cmake --build build"
RUN_PROGRAM="./build/matrice"
PLAIN_TESTS="cmake -S . -B build-tests -DBUILD_TESTING=ON && cmake --build build-tests && (cd build-tests && ctest --output-on-failure)"
TEST_COMMAND="cmake --workflow --preset test"
CLANG_COMMAND="cmake --workflow --preset clang"
NPM_COMMAND="npm install -g axe-core@4.14.1 puppeteer-core@24.43.1"
WEB_COMMAND="cmake --workflow --preset web"
CHECKS=(bullseye:run-command bullseye:plain-tests bookworm:test-command
    bookworm:web bookworm:package bookworm:piuparts bookworm:arm64
    bookworm:sbuild trixie:test-command trixie:clang trixie:web
    trixie:package trixie:piuparts testing:test-command testing:clang
    testing:debian-build reprotest)
# How many checks run at once: on 2 cores, beside the workflows, the whole
# took as long with two as with four or all at once, and with two each
# check, and so a first failure, ends sooner.
JOBS=2
# Debian 13's debconf leaves this empty folder behind, whatever package is
# installed and purged, which Debian 12's piuparts does not know to ignore.
PIUPARTS=(piuparts --ignore=/var/cache/debconf/tmp.ci/ -m "$MIRROR")

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# Each root keeps its package lists, so that a testbed made from it can
# install at once, and has dpkg do without fsync, as a testbed is thrown
# away. It names localhost in /etc/hosts, as an installed system does and a
# minimal root does not: the browsers' drivers are reached by that name. The
# mirror's Release file for testing may be past its Valid-Until date; the
# root keeps the option that allows it.
cmd_roots() {
    # shellcheck disable=SC2016 # $1 is the root, as mmdebstrap gives it
    local hosts='printf "127.0.0.1 localhost\n::1 localhost\n" >"$1/etc/hosts"'
    local dir=$1 opts=(--variant=minbase --skip=cleanup/apt/lists
        --dpkgopt=force-unsafe-io --customize-hook="$hosts") pids=() suite pid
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

# testbed SUITE ARGS...: autopkgtest in a fresh testbed made from the root of
# SUITE, with the folder CI as /ci, where every test of the project's must
# run.
testbed() {
    local suite=$1
    shift
    autopkgtest --copy="$CI:/ci" --env=MATRICE_TEST_ALL=1 "$@" \
        -- unshare --tarball "$DIR/$suite.tar.gz"
}

# docs SUITE NAME DEPENDS COMMAND [PROGRAM]: the docs' COMMAND in the
# release's sources, in a testbed of SUITE with only the packages DEPENDS;
# then a dialogue through PROGRAM, if given. As a user, but the web
# command, whose npm install -g needs root, as apt-get does.
docs() {
    local control=$WORK/$1-$2.control restrictions=allow-stderr
    [ "$2" != web ] || restrictions="$restrictions, needs-root"
    printf '%s\n' "Test-Command: /ci/upstream" "Depends: $3" \
        "Features: test-name=$2" "Restrictions: $restrictions" >"$control"
    testbed "$1" --no-built-binaries --override-control="$control" \
        --env="COMMAND=$4" --env="PROGRAM=${5-}" \
        --env=NODE_EXTRA_CA_CERTS=/ci/ca-certificates.crt "$SOURCE/"
}

# The check SUITE:WHAT.
run_check() {
    local suite=${1%%:*} what=${1#*:} control scripts
    case $what in
    run-command)
        docs "$suite" "$what" "${RUN_PACKAGES// /, }" "$RUN_BUILD" "$RUN_PROGRAM"
        ;;
    plain-tests)
        docs "$suite" "$what" "${TEST_PACKAGES// /, }" "$PLAIN_TESTS"
        ;;
    test-command)
        docs "$suite" "$what" "${TEST_PACKAGES// /, }" "$TEST_COMMAND"
        ;;
    clang)
        docs "$suite" "$what" \
            "${TEST_PACKAGES// /, }, ${CLANG_PACKAGES// /, }" "$CLANG_COMMAND"
        ;;
    web)
        docs "$suite" "$what" \
            "${TEST_PACKAGES// /, }, ${WEB_PACKAGES// /, }" \
            "$NPM_COMMAND && $WEB_COMMAND"
        ;;
    package)
        testbed "$suite" "$PKGS"/matrice_*_amd64.deb "$PKGS"/matrice_*.dsc
        ;;
    debian-build)
        control=$WORK/debian-build.control
        printf '%s\n' "Test-Command: /ci/debian-build" \
            "Depends: @builddeps@, lintian, blhc" \
            "Features: test-name=$what" "Restrictions: allow-stderr" >"$control"
        testbed "$suite" --no-built-binaries --override-control="$control" \
            "$SOURCE/"
        ;;
    sbuild)
        mkdir "$WORK/sbuild"
        cd "$WORK/sbuild"
        sbuild --chroot-mode=unshare --chroot="$DIR/$suite.tar.gz" \
            --dist="$suite" --no-run-lintian "$PKGS"/matrice_*.dsc
        # sbuild sets the build's environment itself: no test may be
        # skipped, as none is that a native program cannot run.
        grep -E '^Status: |tests passed' matrice_*_amd64.build
        if grep -A 20 'tests did not run' matrice_*_amd64.build; then
            exit 1
        fi
        cmp "$PKGS"/matrice_*_amd64.deb matrice_*_amd64.deb
        echo "sbuild's amd64 package is the release's, byte for byte"
        ;;
    piuparts)
        "${PIUPARTS[@]}" -b "$DIR/$suite.tar.gz" -d "$suite" \
            "$PKGS"/matrice_*_amd64.deb
        ;;
    arm64)
        # As Debian runs a foreign package: the program runs under qemu,
        # registered with binfmt_misc, whose F flag keeps the emulator usable
        # in a chroot. The root's own sources are kept, as the arm64 C library
        # must be the version of the amd64 one, from the updates.
        mountpoint -q /proc/sys/fs/binfmt_misc ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] ||
            cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
        scripts=$WORK/arm64-scripts
        mkdir "$scripts"
        cp "$CI/arm64-setup" "$scripts/post_chroot_unpack_arm64"
        cp "$CI/dialogue" "$scripts/post_install_dialogue"
        "${PIUPARTS[@]}" --keep-sources-list --scriptsdir="$scripts" \
            -b "$DIR/$suite.tar.gz" -d "$suite" "$PKGS"/matrice_*_arm64.deb
        ;;
    reprotest)
        # All that reprotest varies but two, with the suite: the user, as its
        # call of sudo is refused here, and the time, as faketime, which it
        # preloads into every process, opens a file on descriptor 0, so that
        # the suite's tests that start the program with standard input closed
        # fail. A build without the suite varies the time too.
        cd "$SOURCE"
        reprotest --min-cpus=2 --vary=-user_group,-time \
            -c 'dpkg-buildpackage -b -us -uc' . '../*.deb'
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

# says DOC TEXT...: the doc DOC says each TEXT, word for word, and not as
# the start of a longer package list or command.
says() {
    local doc=$1 text re
    shift
    for text in "$@"; do
        re=$(printf '%s' "$text" | sed 's/[][\.*^$+?(){}|]/\\&/g')
        if ! grep -q -E -- "$re([^ a-z0-9+.-]|\$)" "$SOURCE/$doc"; then
            echo "$doc does not say: $text"
            return 1
        fi
    done
}

# Each package list and command checked here, in the doc that gives it.
check_docs() {
    says README.md "apt-get install $RUN_PACKAGES" \
        "apt-get install $TEST_PACKAGES" "$RUN_BUILD && $RUN_PROGRAM" \
        "$TEST_COMMAND"
    says CONTRIBUTING.md "apt-get install $TEST_PACKAGES" "$PLAIN_TESTS" \
        "apt-get install $CLANG_PACKAGES" "$CLANG_COMMAND" \
        "apt-get install $WEB_PACKAGES" "$NPM_COMMAND" "$WEB_COMMAND"
    echo "each doc says each command and package list checked in it"
}

# One check, run by cmd_check: its log in WORK, and what it found, or the end
# of its log, on standard output.
cmd_one() {
    local log=$WORK/$1.log start=$SECONDS
    # In the background, so that set -e holds in it, as it would not in a
    # condition.
    run_check "$1" >"$log" 2>&1 </dev/null &
    if wait "$!"; then
        echo "ok: $1, in $((SECONDS - start)) s"
        # The results of autopkgtest (each shown twice in its log), of the
        # suite, of piuparts, sbuild, reprotest, lintian and blhc.
        grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP)|INFO: PASS|^Reproduction successful|^[0-9]+% tests passed|^lintian and blhc|^Status: |^sbuild.s' "$log" |
            awk '!seen[$0]++ { print "    " $0 }'
    else
        echo "FAILED: $1, after $((SECONDS - start)) s; the end of its log:"
        tail -n 60 "$log" | sed 's/^/    | /'
        return 1
    fi
}

cmd_check() {
    DIR=$(realpath "$1") PKGS=$(realpath "$2")
    shift 2
    WORK=$(mktemp -d)
    # shellcheck disable=SC2064 # WORK is set now
    trap "rm -rf '$WORK'" EXIT
    # autopkgtest and sbuild use user namespaces, with subordinate ids for
    # root.
    grep -q '^root:' /etc/subuid || echo root:100000:65536 >>/etc/subuid
    grep -q '^root:' /etc/subgid || echo root:100000:65536 >>/etc/subgid
    # The release's Debian source package, unpacked: the source that
    # autopkgtest takes, and the sources that reprotest builds. What the
    # testbeds see as /ci: the scripts they run, the dialogue of the
    # package's tests, the sources' tarball and the source package, and the
    # certificates that this machine trusts, which npm there trusts too (a
    # proxy between this machine and npm's registry may need them).
    SOURCE=$WORK/matrice
    dpkg-source -x "$PKGS"/matrice_*.dsc "$SOURCE"
    check_docs
    CI=$WORK/ci
    cp -R "$(dirname "$0")/testbed" "$CI"
    cp "$SOURCE/debian/tests/dialogue" "$CI"
    cp "$PKGS"/matrice-+([0-9.]).tar.gz "$CI/sources.tar.gz"
    cp "$PKGS"/matrice_*.{dsc,orig.tar.gz,debian.tar.xz} "$CI"
    cp /etc/ssl/certs/ca-certificates.crt "$CI"
    export DIR PKGS WORK SOURCE CI
    [ $# -gt 0 ] || set -- "${CHECKS[@]}"
    parallel --will-cite --halt now,fail=1 --jobs "$JOBS" "$0" one ::: "$@"
}

[ "$(id -u)" -eq 0 ] || { echo "debian.sh: must run as root" >&2; exit 2; }
case ${1-} in
roots) [ $# -eq 2 ] || usage; cmd_roots "$2" ;;
check) [ $# -ge 3 ] || usage; shift; cmd_check "$@" ;;
one) [ $# -eq 2 ] || usage; cmd_one "$2" ;; # from cmd_check
*) usage ;;
esac
