#!/bin/bash
# Tries the project on fresh Debian systems with Debian's own tools, as a
# newcomer and a user would, with only the packages the docs name:
#   debian.sh roots DIR       makes root tarballs in DIR with mmdebstrap:
#                             Debian 11, 12 and 13 for amd64, and Debian 12
#                             for arm64, which runs under emulation
#   debian.sh check DIR DEBS  with those roots, and DEBS the folder that holds
#                             the release's Debian packages:
#   - Debian 11: the README's run command and a dialogue through it, and the
#     plain-CMake tests, none skipped;
#   - Debian 12 and 13: the test command; Debian 13: the clang workflow;
#   - Debian 11, 12 and 13: autopkgtest builds the package from these sources
#     with Debian's tools, installs it and runs its as-installed tests
#     (debian/tests), the whole suite among them;
#   - Debian 12 and 13: piuparts installs and purges the amd64 package;
#   - Debian 12 for arm64: autopkgtest installs the arm64 package and runs
#     its dialogue test, and piuparts installs and purges it.
# The checks of each system run side by side, each in a testbed of its own
# that autopkgtest or piuparts makes from the root. The first that fails,
# or does not run, fails the whole, with the end of its log. Needs root.
set -euo pipefail

MIRROR=http://deb.debian.org/debian
# What the docs tell a newcomer to install on Debian and to run, word for
# word; the checks run each command with only its packages.
RUN_PACKAGES="cmake make g++"
TEST_PACKAGES="cmake make g++ libgtest-dev strace mandoc"
CLANG_PACKAGES="clang clang-tidy"
RUN_COMMAND="cmake -S . -B build && cmake --build build && ./build/matrice"
PLAIN_TESTS_COMMAND="cmake -S . -B build-tests -DBUILD_TESTING=ON && cmake --build build-tests && (cd build-tests && ctest --output-on-failure)"
# Debian 13's debconf leaves this empty folder behind, whatever package is
# installed and purged, which Debian 12's piuparts does not know to ignore.
PIUPARTS_IGNORE=(--ignore=/var/cache/debconf/tmp.ci/)

usage() {
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" | sed '$d' >&2
    exit 2
}

cmd_roots() {
    local dir=$1 pids=() pid
    mkdir -p "$dir"
    # mmdebstrap runs arm64's programs through qemu, as binfmt_misc has it
    # run them: its F flag keeps the emulator usable in a chroot.
    mountpoint -q /proc/sys/fs/binfmt_misc ||
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] ||
        cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register
    # Each root keeps its package lists, so that a testbed made from it can
    # install at once, and has dpkg do without fsync, as a testbed is thrown
    # away.
    local opts=(--variant=minbase --skip=cleanup/apt/lists --dpkgopt=force-unsafe-io)
    for suite in bullseye bookworm trixie; do
        mmdebstrap "${opts[@]}" "$suite" "$dir/$suite.tar.gz" &
        pids+=($!)
    done
    mmdebstrap "${opts[@]}" --arch=arm64 bookworm "$dir/bookworm-arm64.tar.gz" &
    pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid"; done
}

# The docs' tests, as autopkgtest's control file has them, for a system that
# runs those NAMES.
docs_tests() {
    local name
    for name in "$@"; do
        case $name in
        run-command) printf '%s\n' \
            "Test-Command: ${RUN_COMMAND% && *} && debian/tests/dialogue ${RUN_COMMAND##* && }" \
            "Depends: ${RUN_PACKAGES// /, }" ;;
        plain-tests) printf '%s\n' \
            "Test-Command: log=\$AUTOPKGTEST_TMP/log; $PLAIN_TESTS_COMMAND >\"\$log\" 2>&1 || { cat \"\$log\"; exit 1; }; cat \"\$log\"; ! grep -q 'tests did not run' \"\$log\"" \
            "Depends: ${TEST_PACKAGES// /, }" ;;
        test-command) printf '%s\n' \
            "Test-Command: cmake --workflow --preset test" \
            "Depends: ${TEST_PACKAGES// /, }" ;;
        clang) printf '%s\n' \
            "Test-Command: cmake --workflow --preset clang" \
            "Depends: ${TEST_PACKAGES// /, }, ${CLANG_PACKAGES// /, }" ;;
        esac
        printf '%s\n' "Features: test-name=$name" "Restrictions: allow-stderr" ""
    done
}

# autopkgtest TARBALL ARGS...: autopkgtest in testbeds made from TARBALL.
autopkgtest_in() {
    local tarball=$1
    shift
    autopkgtest "$@" -- unshare --tarball "$tarball"
}

# A system's checks: the package built from the sources, the docs' tests
# NAMES and the package's tests, in one run of autopkgtest; then, on a
# released system, piuparts with the amd64 package. The build leaves the
# suite out, as the test "suite" runs it on the package's program. A test
# whose packages include all of the previous test's has that test's testbed,
# with only its own packages all the same; autopkgtest makes a new one for
# any other. So the docs' tests come first, each list holding the last.
lane() {
    local suite=$1 control
    shift
    control=$WORK/$suite.control
    { docs_tests "$@"; cat "$TREE/debian/tests/control"; } >"$control"
    autopkgtest_in "$DIR/$suite.tar.gz" --env=DEB_BUILD_OPTIONS=nocheck \
        --override-control="$control" "$TREE"
    if [ "$suite" != bullseye ]; then
        piuparts "${PIUPARTS_IGNORE[@]}" -b "$DIR/$suite.tar.gz" -d "$suite" \
            -m "$MIRROR" "$DEBS"/matrice_*_amd64.deb
    fi
}

# The arm64 package in an emulated Debian 12: a dialogue through it, then
# install and purge. The suite would be built under emulation, and the
# manual page is the same on every architecture.
lane_arm64() {
    autopkgtest_in "$DIR/bookworm-arm64.tar.gz" --test-name=dialogue \
        "$DEBS"/matrice_*_arm64.deb "$TREE"
    piuparts "${PIUPARTS_IGNORE[@]}" --arch arm64 -b "$DIR/bookworm-arm64.tar.gz" -d bookworm \
        -m "$MIRROR" "$DEBS"/matrice_*_arm64.deb
}

# The package lists and commands checked here are the docs', word for word,
# and not the start of a longer list.
check_docs() {
    local text re
    for text in "apt-get install $RUN_PACKAGES" \
        "apt-get install $TEST_PACKAGES" "apt-get install $CLANG_PACKAGES" \
        "$RUN_COMMAND" "$PLAIN_TESTS_COMMAND" \
        "cmake --workflow --preset test" "cmake --workflow --preset clang"; do
        re=$(printf '%s' "$text" | sed 's/[][\.*^$+?(){}|]/\\&/g')
        if ! grep -q -E -- "$re([^ a-z0-9+.-]|\$)" "$SRC/README.md" "$SRC/CONTRIBUTING.md"; then
            echo "the docs do not say: $text"
            return 1
        fi
    done
    echo "the docs say each command and package list checked"
}

cmd_check() {
    DIR=$(realpath "$1") DEBS=$(realpath "$2")
    SRC=$(realpath "$(dirname "$0")/..")
    WORK=$(mktemp -d)
    # shellcheck disable=SC2064 # WORK is set now
    trap "rm -rf '$WORK'" EXIT
    check_docs
    # autopkgtest uses user namespaces, with subordinate ids for root.
    grep -q '^root:' /etc/subuid || echo root:100000:65536 >>/etc/subuid
    grep -q '^root:' /etc/subgid || echo root:100000:65536 >>/etc/subgid
    # The files git knows, as a tree not yet built, for autopkgtest to build.
    TREE=$WORK/matrice
    mkdir "$TREE"
    git -C "$SRC" ls-files -z --cached --others --exclude-standard |
        tar -C "$SRC" --null -T - --ignore-failed-read -cf - | tar -C "$TREE" -xf -

    # Each system's checks in a process group of their own, to be stopped
    # whole when another's fail.
    set -m
    local start=$SECONDS names=() pid name status
    declare -A lanes=()
    run() {
        local name=$1
        shift
        "$@" >"$WORK/$name.log" 2>&1 &
        lanes[$!]=$name
        names+=("$name")
    }
    run bullseye lane bullseye run-command plain-tests
    run bookworm lane bookworm test-command
    run trixie lane trixie test-command clang
    run bookworm-arm64 lane_arm64
    for _ in "${names[@]}"; do
        status=0
        wait -n -p pid || status=$?
        name=${lanes[$pid]}
        if [ "$status" -ne 0 ]; then
            echo "FAILED: $name (status $status, at $((SECONDS - start)) s); the end of its log:"
            tail -n 60 "$WORK/$name.log" | sed 's/^/    | /'
            for pid in "${!lanes[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
            wait || true
            return 1
        fi
        echo "ok: $name, at $((SECONDS - start)) s:"
        # autopkgtest's results (each shown twice in its log) and piuparts'.
        grep -E '^[a-z0-9-]+ +(PASS|FAIL|SKIP)|INFO: PASS' "$WORK/$name.log" |
            awk '!seen[$0]++ { print "    " $0 }'
    done
}

[ "$(id -u)" -eq 0 ] || { echo "debian.sh: must run as root" >&2; exit 2; }
case ${1-} in
roots) [ $# -eq 2 ] || usage; cmd_roots "$2" ;;
check) [ $# -eq 3 ] || usage; cmd_check "$2" "$3" ;;
*) usage ;;
esac
