#!/bin/bash
# Tries the release on fresh Debian systems with Debian's own tools, as a
# newcomer, a user and Debian's own builders would:
#   debian.sh roots DIR                 makes minimal roots in DIR
#   debian.sh check DIR PKGS [CHECK...] runs the checks (all, or those named)
#                                       side by side, with those roots and
#                                       PKGS, the folder of the release's
#                                       packages, in the release's build,
#                                       whose test program (tests/
#                                       matrice_test) reads the docs
# The checks, each in a testbed of its own, made from a fresh root by
# autopkgtest, piuparts or sbuild, except reprotest, which builds here. A docs'
# command runs as the release's sources show it, taken from their docs' text
# now, with only the packages that the doc says to install before it (as
# the test program finds them), in the folder of the release's files that it
# names, checked first with README's checksum command, or, if it names none,
# in the sources unpacked from the release's tarball (testbed/block):
#   SUITE:README.md#K     README's Kth command block, on bookworm and
#                         trixie; where it installs the package, the manual
#                         page's examples from a file then run
#   bullseye:run-command  README's block that builds with plain CMake, and the
#                         README's session from a file through the program
#   bullseye:plain-tests  CONTRIBUTING's block of the plain-CMake tests
#   testing:test-command  README's block of the test command
#   SUITE:clang           CONTRIBUTING's row of the clang workflow, with the
#                         packages of README's test command, on trixie and
#                         testing
#   SUITE:web             CONTRIBUTING's block of the web workflow, with the
#                         packages of README's test command, on bookworm and
#                         trixie, each with its own Emscripten and Node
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
#   reprotest             the package built here, with its suite and without,
#                         varied by reprotest
# No test of a suite may be skipped except those that its runtime cannot run
# (MATRICE_TEST_ALL). As many checks run at once as the machine's cores and
# memory allow (JOBS), each in a process group of its own, which is ended,
# the whole of it, when the check runs over its bound: LIMIT seconds
# (DEBIAN_CHECK_LIMIT, if set, says how many), three times that for a web
# check. The first check that fails or runs over stops the others and fails
# the whole, with the end of its log. Needs root.
set -euo pipefail
shopt -s extglob

MIRROR=http://deb.debian.org/debian
# The checks, except README's blocks, which the docs give (readme_checks)
# and which follow them. The slowest start first, so that the last to start
# end soon after the others: the web checks, which install Emscripten and
# browsers, then those that build the package or run the suite.
CHECKS=(bookworm:web trixie:web testing:debian-build reprotest bookworm:sbuild
    bookworm:package trixie:package trixie:clang testing:clang
    testing:test-command bullseye:plain-tests bullseye:run-command
    bookworm:arm64 bookworm:piuparts trixie:piuparts)
# How many checks run at once: one for every two cores and every 2 GiB of
# memory, the fewer, and at least two. A check runs one build or suite at a
# time, of a process or two, in well under 1 GiB; on 2 cores, beside the
# workflows, the whole took as long with two as with four or all at once.
cores=$(nproc)
mem=$(awk '$1 == "MemTotal:" { print int($2 / 2097152) }' /proc/meminfo)
JOBS=$((cores / 2 < mem ? cores / 2 : mem))
JOBS=$((JOBS < 2 ? 2 : JOBS))
# A check's bound, in seconds: on 2 cores each check took a minute at most,
# except the web checks, which install Emscripten and browsers and run the
# page's tests in them, and have three times as long.
LIMIT=${DEBIAN_CHECK_LIMIT:-600}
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
# SUITE, with the folder SHARED as /ci, where every test of the project's
# must run.
testbed() {
    local suite=$1
    shift
    autopkgtest --copy="$SHARED:/ci" --env=MATRICE_TEST_ALL=1 "$@" \
        -- unshare --tarball "$DIR/$suite.tar.gz"
}

# unit DOC block|row REGEX: the name, DOC#K, of the first block (or row) of
# DOC that has a line matching REGEX.
unit() {
    local k kind rest
    while read -r k _ kind rest; do
        if [ "$kind" = "$2" ] && grep -q -E -e "$3" "$UNITS/$1#$k"; then
            echo "$1#$k"
            return
        fi
    done <"$UNITS/$1.index"
    echo "$1 shows no $2 of commands that matches $3" >&2
    return 1
}

# readme_checks: SUITE:README.md#K for each of README's blocks, on bookworm
# and trixie.
readme_checks() {
    local suite
    for suite in bookworm trixie; do
        awk -v suite="$suite" '$3 == "block" { print suite ":README.md#" $1 }' \
            "$UNITS/README.md.index"
    done
}

# docs SUITE NAME UNIT [UNIT...]: the docs' command UNIT (DOC#K) in a
# testbed of SUITE with only the packages that the doc says to install
# before it, and those before each other UNIT; as root if it installs (apt,
# apt-get, npm install -g, sudo, which it then gets), else as a user.
docs() {
    local suite=$1 name=${2,,} unit=$3 control restrictions=allow-stderr depends
    name=${name//[^a-z0-9-]/-}
    control=$WORK/$suite-$name.control
    shift 3
    depends=$(cat "$UNITS/$unit.depends")
    for other; do depends="$depends $(cat "$UNITS/$other.depends")"; done
    if grep -q -E '(^|[;&|] *)(sudo|apt|apt-get|npm install -g) ' "$UNITS/$unit"; then
        restrictions="$restrictions, needs-root"
        ! grep -q -E '(^|[;&|] *)sudo ' "$UNITS/$unit" || depends="$depends sudo"
    fi
    # shellcheck disable=SC2086 # one blank between packages
    depends=$(printf '%s\n' $depends | paste -s -d ,)
    depends=${depends//,/, }
    printf '%s\n' "Test-Command: /ci/block" "Depends: ${depends:-base-files}" \
        "Features: test-name=$name" \
        "Restrictions: $restrictions" >"$control"
    echo "$unit, with: ${depends:-nothing}"
    sed 's/^/    /' "$UNITS/$unit"
    testbed "$suite" --no-built-binaries --override-control="$control" \
        --env="UNIT=$unit" --env="CHECKSUM=$CHECKSUM" \
        --env=NODE_EXTRA_CA_CERTS=/ci/ca-certificates.crt "$SOURCE/"
}

# The check SUITE:WHAT.
run_check() {
    local suite=${1%%:*} what=${1#*:} control scripts
    case $what in
    README.md#*)
        docs "$suite" "$what" "$what"
        ;;
    run-command)
        docs "$suite" "$what" "$(unit README.md block '^cmake -S ')"
        ;;
    plain-tests)
        docs "$suite" "$what" "$(unit CONTRIBUTING.md block '^cmake -S .* -DBUILD_TESTING=ON')"
        ;;
    test-command)
        docs "$suite" "$what" "$(unit README.md block '^cmake --workflow --preset test$')"
        ;;
    clang)
        docs "$suite" "$what" "$(unit CONTRIBUTING.md row '^cmake --workflow --preset clang$')" \
            "$(unit README.md block '^cmake --workflow --preset test$')"
        ;;
    web)
        docs "$suite" "$what" "$(unit CONTRIBUTING.md block '^cmake --workflow --preset web$')" \
            "$(unit README.md block '^cmake --workflow --preset test$')"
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
        # sbuild keeps its log to a file, and says only that the build
        # failed: the log's end, before sbuild's own cleanup, says why.
        sbuild --chroot-mode=unshare --chroot="$DIR/$suite.tar.gz" \
            --dist="$suite" --no-run-lintian "$PKGS"/matrice_*.dsc || {
            echo "sbuild failed; the end of its log:"
            sed '/^| Cleanup /q' matrice_*_amd64.build | tail -n 50
            exit 1
        }
        # sbuild sets the build's environment itself: no test may be
        # skipped except the launcher's, a Windows command script, which only
        # wine runs.
        grep -E '^Status: |tests passed' matrice_*_amd64.build
        skipped=$(grep -A 20 'tests did not run' matrice_*_amd64.build |
            grep -E '^[[:space:]]+[0-9]+ - ' | grep -v ' - Launcher\.' || true)
        if [ -n "$skipped" ]; then
            printf 'skipped:\n%s\n' "$skipped"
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
        cp "$SHARED/arm64-setup" "$scripts/post_chroot_unpack_arm64"
        cp "$SHARED/dialogue" "$scripts/post_install_dialogue"
        "${PIUPARTS[@]}" --keep-sources-list --scriptsdir="$scripts" \
            -b "$DIR/$suite.tar.gz" -d "$suite" "$PKGS"/matrice_*_arm64.deb
        ;;
    reprotest)
        # All that reprotest varies except two, with the suite: the user, as
        # its call of sudo is refused here, and the time, as faketime, which
        # it preloads into every process, opens a file on descriptor 0, so
        # that the suite's tests that start the program with standard input
        # closed fail. A build without the suite varies the time too, and is
        # compared with the first build's control, kept for it: three builds,
        # not four.
        cd "$SOURCE"
        reprotest --min-cpus=2 --vary=-user_group,-time \
            --store-dir="$WORK/reprotest" \
            -c 'dpkg-buildpackage -b -us -uc' . '../*.deb'
        reprotest --min-cpus=2 --vary=-user_group \
            --control-build="$WORK/reprotest/control" \
            -c 'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc -Pnocheck' \
            . '../*.deb'
        ;;
    *)
        echo "no such check: $1" >&2
        return 2
        ;;
    esac
}

# One check, run by cmd_check: its log in WORK, and what it found, or the end
# of its log, on standard output. timeout runs it in a process group of its
# own, which it ends, the whole of it, at the bound (with SIGKILL 30 s after
# SIGTERM); when parallel stops this check, as another failed, the group is
# ended as well.
cmd_one() {
    local log=$WORK/$1.log start=$SECONDS limit=$LIMIT pid status=0
    case $1 in *:web) limit=$((LIMIT * 3)) ;; esac
    timeout --kill-after=30 "$limit" "$0" run "$1" >"$log" 2>&1 </dev/null &
    pid=$!
    # shellcheck disable=SC2064 # pid is set now
    trap "kill -- -$pid 2>/dev/null; exit 1" TERM INT HUP
    wait "$pid" || status=$?
    # 124: ended by SIGTERM at the bound; 137, at the bound: by SIGKILL.
    if [ "$status" -eq 124 ] ||
        { [ "$status" -eq 137 ] && [ $((SECONDS - start)) -ge "$limit" ]; }; then
        echo "FAILED: $1, over its bound of $limit s; the end of its log:"
        tail -n 60 "$log" | sed 's/^/    | /'
        return 1
    elif [ "$status" -eq 0 ]; then
        echo "ok: $1, in $((SECONDS - start)) s"
        # The results of autopkgtest (each shown twice in its log), of the
        # suite, of piuparts, sbuild, reprotest, lintian and blhc.
        grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP)|INFO: PASS|^dialogue: |^as the doc shows it: |^matrice.1, example |^[^ ]*, with: |^Reproduction successful|^[0-9]+% tests passed|^lintian and blhc|^Status: |^sbuild.s' "$log" |
            awk '!seen[$0]++ { print "    " $0 }'
    else
        echo "FAILED: $1, after $((SECONDS - start)) s; the end of its log:"
        tail -n 60 "$log" | sed 's/^/    | /'
        return 1
    fi
}

cmd_check() {
    DIR=$(realpath "$1") PKGS=$(realpath "$2")
    TEST=$PKGS/../tests/matrice_test
    [ -x "$TEST" ] || { echo "debian.sh: no test program $TEST" >&2; exit 2; }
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
    SHARED=$WORK/shared
    cp -R "$(dirname "$0")/testbed" "$SHARED"
    # The docs' commands, each in a file of UNITS with the packages that its
    # doc installs before it (DOC#K, DOC#K.depends, DOC.index: see
    # tests/facts.cpp), README's checksum command, the first inline code or
    # line of a block that starts with sha256sum, and the manual page's
    # examples from a file (manual#K.commands, manual#K.want), as the test
    # program of the release's build, which reads the docs, finds them in the
    # release's sources.
    UNITS=$SHARED/units
    mkdir "$UNITS"
    "$TEST" --source "$SOURCE" --units README.md "$UNITS"
    "$TEST" --source "$SOURCE" --units CONTRIBUTING.md "$UNITS"
    CHECKSUM=$("$TEST" --source "$SOURCE" --checksum-command)
    "$TEST" --source "$SOURCE" --manual-examples "$UNITS"
    cp "$SOURCE/debian/tests/dialogue" "$SHARED"
    cp "$PKGS"/matrice-+([0-9.]).tar.gz "$SHARED/sources.tar.gz"
    cp "$PKGS"/matrice_*.{dsc,orig.tar.gz,debian.tar.xz} "$SHARED"
    cp -R "$PKGS" "$SHARED/packages"
    cp /etc/ssl/certs/ca-certificates.crt "$SHARED"
    export DIR PKGS WORK SOURCE SHARED UNITS CHECKSUM
    # shellcheck disable=SC2046 # one check a line, no blanks
    [ $# -gt 0 ] || set -- "${CHECKS[@]}" $(readme_checks)
    parallel --will-cite --halt now,fail=1 --jobs "$JOBS" "$0" one ::: "$@"
}

[ "$(id -u)" -eq 0 ] || { echo "debian.sh: must run as root" >&2; exit 2; }
case ${1-} in
roots) [ $# -eq 2 ] || usage; cmd_roots "$2" ;;
check) [ $# -ge 3 ] || usage; shift; cmd_check "$@" ;;
one) [ $# -eq 2 ] || usage; cmd_one "$2" ;; # from cmd_check
run) [ $# -eq 2 ] || usage; run_check "$2" ;; # from cmd_one
*) usage ;;
esac
