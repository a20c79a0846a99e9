#!/bin/bash
# Checks, on fresh minimal Debian roots, that a newcomer can build, test and
# install the project with only the packages its docs name:
#   debian.sh roots DIR             makes DIR/bullseye, DIR/bookworm and
#                                   DIR/trixie, at once, with mmdebstrap
#   debian.sh check DIR DEB [SRC]   runs the checks in those roots, with DEB
#                                   (matrice_VERSION-1_amd64.deb) and the
#                                   checkout SRC (default: the folder above
#                                   this script)
# "roots" is mostly network, so CI can start it early in the background and
# run "check" later. Both need root. The checks change the roots; the caller
# removes DIR. Every mount is made in a private mount namespace, so none is
# left whatever happens.
set -euo pipefail

# What the docs tell a newcomer to install on Debian, word for word: to build
# and run the program, to build and run its tests, and in addition for the
# clang preset.
RUN_PACKAGES="cmake make g++"
TEST_PACKAGES="cmake make g++ libgtest-dev strace mandoc"
CLANG_PACKAGES="clang clang-tidy"
# The docs' commands that the checks run, as the docs give them.
RUN_COMMAND="cmake -S . -B build && cmake --build build && ./build/matrice"
PLAIN_TESTS_COMMAND="cmake -S . -B build-tests -DBUILD_TESTING=ON && cmake --build build-tests && (cd build-tests && ctest --output-on-failure)"
# true: a list or command missing from the docs fails the check; false: it is
# only a warning.
DOCS_MUST_MATCH=true

SUITES="bullseye bookworm trixie"
# A dialogue and its standard output, byte for byte.
DIALOGUE_INPUT='2 2 1 2 3 4 2\n'
DIALOGUE_OUTPUT='Numar linii Numar coloane a[1][1]=a[1][2]=a[2][1]=a[2][2]=Stergeti elementul a[1][1]=1\na[2][1]=3\na[2][2]=4\n'
# Where the checkout goes in each root.
WORK=/root/matrice
# Seconds; a step that hangs is ended, and fails.
STEP_TIMEOUT=900

usage() {
    # The comment at the top of this file.
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# Seconds since the epoch, to a tenth.
now() { printf '%s\n' "${EPOCHREALTIME%?????}"; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# ---- roots

# make_root SUITE DIR: DIR/SUITE, a minbase root, its log in DIR/SUITE.log;
# DIR/SUITE.ok says it is complete. mmdebstrap mounts /proc, /sys and /dev in
# the root while it works: the private mount namespace drops them with it.
make_root() {
    local suite=$1 dir=$2 start
    start=$(now)
    rm -rf "${dir:?}/$suite" "$dir/$suite.ok"
    if timeout "$STEP_TIMEOUT" unshare -m mmdebstrap --variant=minbase "$suite" "$dir/$suite" \
        </dev/null >"$dir/$suite.log" 2>&1; then
        touch "$dir/$suite.ok"
        echo "root $suite: ok ($(since "$start"))"
    else
        echo "root $suite: FAILED ($(since "$start")), the end of $dir/$suite.log:"
        tail -n 20 "$dir/$suite.log" | sed 's/^/    /'
        return 1
    fi
}

cmd_roots() {
    local dir=$1 start pids=() failed=0 suite pid
    start=$(now)
    mkdir -p "$dir"
    for suite in $SUITES; do
        make_root "$suite" "$dir" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    echo "roots: $(since "$start") in all"
    return "$failed"
}

# ---- the checks

# Each lane of checks runs in a subshell of its own, with its own label (the
# suite), root, step count and results file (LOGS/LANE.results: one line per
# check, which the summary counts).
label='' root='' lane='' n=0

# report STATUS TEXT: one line of results.
report() {
    printf '%-6s %-8s %s\n' "$1" "$label" "$2" | tee -a "$LOGS/$lane.results"
}

# in_root SCRIPT: runs the shell script SCRIPT in the checkout in the root,
# as root, with a clean environment. /proc and /dev are mounted in a private
# mount namespace, which goes with the last process in it.
in_root() {
    # shellcheck disable=SC2016 # $1 and $2 are the inner shell's
    timeout "$STEP_TIMEOUT" unshare -m sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
        exec chroot "$1" /usr/bin/env -i HOME=/root \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            DEBIAN_FRONTEND=noninteractive /bin/sh -c "$2"' \
        sh "$root" "cd $WORK && $1"
}

# step TITLE SCRIPT: runs SCRIPT in the root, its output in a log of its own,
# and reports it with the time it took, and on failure the end of its log.
# Fails as SCRIPT does; LOG names its log.
step() {
    local title=$1 script=$2 start rc
    n=$((n + 1))
    LOG=$LOGS/$lane-$n.log
    start=$(now)
    if in_root "$script" </dev/null >"$LOG" 2>&1; then rc=0; else rc=$?; fi
    if [ "$rc" -eq 0 ]; then
        report ok "$title ($(since "$start"))"
    elif [ "$rc" -eq 124 ]; then
        report FAILED "$title: timed out after $STEP_TIMEOUT s"
    else
        report FAILED "$title: exit status $rc ($(since "$start"))"
    fi
    if [ "$rc" -ne 0 ]; then
        echo "    the end of $LOG:"
        tail -n 40 "$LOG" | sed 's/^/    | /'
    fi
    return "$rc"
}

# apt_install LIST WHY: apt-get installs LIST, without recommends, so that a
# package the docs leave out is not brought in by another.
apt_install() {
    step "apt-get install $1 ($2)" \
        "apt-get install -y --no-install-recommends $1"
}

# The contents of FILE, trailing line ends included, quoted for a report.
quoted() {
    local s
    s=$(cat "$1" && echo x)
    s=${s%x}
    printf '%s' "${s@Q}"
}

# dialogue TITLE PROGRAM: the dialogue through PROGRAM, run in the root;
# checks its standard output byte for byte, that standard error is empty, and
# the exit status 0.
dialogue() {
    local title=$1 start rc out err want problems=''
    n=$((n + 1))
    out=$LOGS/$lane-$n.out err=$LOGS/$lane-$n.err want=$LOGS/$lane-$n.want
    start=$(now)
    printf '%b' "$DIALOGUE_OUTPUT" >"$want"
    if printf '%b' "$DIALOGUE_INPUT" | in_root "$2" >"$out" 2>"$err"; then
        rc=0
    else
        rc=$?
    fi
    cmp -s "$want" "$out" ||
        problems+=" standard output: expected $(quoted "$want"), seen $(quoted "$out");"
    [ ! -s "$err" ] ||
        problems+=" standard error: expected nothing, seen $(quoted "$err");"
    [ "$rc" -eq 0 ] || problems+=" exit status: expected 0, seen $rc;"
    if [ -z "$problems" ]; then
        report ok "$title ($(since "$start"))"
    else
        report FAILED "$title:${problems%;}"
    fi
}

# expect TITLE WANT SCRIPT: SCRIPT's standard output is WANT (its line end
# aside) and its exit status 0.
expect() {
    local title=$1 want=$2 seen rc
    if seen=$(in_root "$3" </dev/null 2>&1); then rc=0; else rc=$?; fi
    if [ "$rc" -eq 0 ] && [ "$seen" = "$want" ]; then
        report ok "$title"
    else
        report FAILED "$title: expected ${want@Q} and status 0, seen ${seen@Q} and status $rc"
    fi
}

# ctest_summary RC: from the log of the step just run, which ended with
# status RC, ctest's summary, which must count at least one test and no
# failure, and the tests it skipped: none may be, as every tool that the
# project's skips wait for is installed.
ctest_summary() {
    local summary skipped count
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$LOG" | tail -n 1) || true
    if [ -z "$summary" ]; then
        # A step that failed before ctest ran has said so already.
        if [ "$1" -eq 0 ]; then report FAILED "ctest: no summary in $LOG"; fi
        return 0
    fi
    if [[ $summary =~ ^100%.*\ out\ of\ [1-9] ]]; then
        report ok "ctest: $summary"
    else
        report FAILED "ctest: $summary"
    fi
    skipped=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$LOG")
    if [ -n "$skipped" ]; then
        count=$(wc -l <<<"$skipped")
        report FAILED "ctest: skipped $count, expected none: $(head -n 5 <<<"$skipped" | paste -sd ' ' -)$([ "$count" -le 5 ] || echo ' ...') (all in $LOG)"
    fi
}

# enter LANE LABEL: the checks that follow run in the root DIR/LANE and are
# reported as LABEL's.
enter() {
    lane=$1 label=$2 root=$DIR/$1 n=0
}

# Debian 11: the oldest CMake, compiler and GoogleTest that the plain build
# and the tests support, with the docs' lists and commands.
check_bullseye() {
    enter bullseye bullseye
    local rc
    step "apt-get update" "apt-get update" || return 0
    if apt_install "$RUN_PACKAGES" "the docs' list to run the program" &&
        step "${RUN_COMMAND% && *}" "${RUN_COMMAND% && *}"; then
        dialogue "dialogue through ${RUN_COMMAND##* && }" "${RUN_COMMAND##* && }"
    fi
    apt_install "$TEST_PACKAGES" "the docs' list for the tests" || return 0
    if step "$PLAIN_TESTS_COMMAND" "$PLAIN_TESTS_COMMAND"; then rc=0; else rc=$?; fi
    ctest_summary "$rc"
}

# Debian 13: the newest compilers, through the presets. The clang preset's
# packages are downloaded (not installed) while the test preset builds, to
# save time.
check_trixie() {
    enter trixie trixie
    local rc prefetch
    step "apt-get update" "apt-get update" || return 0
    apt_install "$TEST_PACKAGES" "the docs' list for the tests" || return 0
    in_root "apt-get install -y -q --no-install-recommends --download-only $CLANG_PACKAGES" \
        </dev/null >"$LOGS/$lane-prefetch.log" 2>&1 &
    prefetch=$!
    if step "cmake --workflow --preset test" "cmake --workflow --preset test"; then
        rc=0
    else
        rc=$?
    fi
    ctest_summary "$rc"
    wait "$prefetch" || true # if it failed, the install downloads again
    apt_install "$CLANG_PACKAGES" "the docs' list for the clang preset" ||
        return 0
    if step "cmake --workflow --preset clang" "cmake --workflow --preset clang"; then
        rc=0
    else
        rc=$?
    fi
    ctest_summary "$rc"
}

# The Debian package, installed with apt as a user would, used, and purged
# without a trace, in the root DIR/LANE.
check_package() {
    enter "$1" "$2"
    local deb
    deb=$(basename "$DEB")
    if [ ! -f "$DEB" ]; then
        report FAILED "package: no file $DEB"
        return 0
    fi
    cp "$DEB" "$root/tmp/$deb"
    step "deb: apt-get update" "apt-get update" || return 0
    step "deb: apt-get install ./$deb man-db" \
        "cd /tmp && apt-get install -y --no-install-recommends ./$deb man-db" ||
        return 0
    expect "deb: command -v matrice" /usr/bin/matrice "command -v matrice"
    dialogue "deb: dialogue through matrice on the PATH" matrice
    expect "deb: man -w matrice" /usr/share/man/man1/matrice.1.gz "man -w matrice"
    # The package's regular files, listed before the purge.
    expect "deb: dpkg -L matrice lists /usr/bin/matrice as a regular file" \
        /usr/bin/matrice "dpkg -L matrice | while read -r f; do
            if [ -f \"\$f\" ] && [ ! -L \"\$f\" ]; then echo \"\$f\"; fi
        done >/tmp/matrice.files && grep -x /usr/bin/matrice /tmp/matrice.files"
    step "deb: apt-get purge -y matrice" "apt-get purge -y matrice" || return 0
    expect "deb: no file of the package left" "" "while read -r f; do
            if [ -e \"\$f\" ] || [ -L \"\$f\" ]; then echo \"\$f\"; fi
        done </tmp/matrice.files"
    expect "deb: no /usr/share/doc/matrice left" "" \
        "if [ -e /usr/share/doc/matrice ]; then ls -la /usr/share/doc/matrice; fi"
    expect "deb: dpkg -s matrice fails" "not installed" \
        "if dpkg -s matrice >/dev/null 2>&1; then echo installed; else echo not installed; fi"
}

# docs_have TEXT: whether README.md or CONTRIBUTING.md holds TEXT, and not as
# the start of a longer list (so that "apt-get install cmake make g++" is not
# found in "apt-get install cmake make g++ libgtest-dev").
docs_have() {
    local re docs=()
    for f in README.md CONTRIBUTING.md; do
        if [ -f "$SRC/$f" ]; then docs+=("$SRC/$f"); fi
    done
    [ "${#docs[@]}" -gt 0 ] || return 1
    re=$(printf '%s' "$1" | sed 's/[][\.*^$+?(){}|]/\\&/g')
    grep -qE -- "$re"'($|[^ a-z0-9+.-]|\.( |$))' "${docs[@]}"
}

# The package lists and commands checked here are the docs', word for word.
check_docs() {
    enter docs docs
    local text
    for text in "apt-get install $RUN_PACKAGES" \
        "apt-get install $TEST_PACKAGES" "apt-get install $CLANG_PACKAGES" \
        "$RUN_COMMAND" "$PLAIN_TESTS_COMMAND" \
        "cmake --workflow --preset test" "cmake --workflow --preset clang"; do
        if docs_have "$text"; then
            report ok "the docs say: $text"
        elif [ "$DOCS_MUST_MATCH" = true ]; then
            report FAILED "the docs do not say: $text"
        else
            report WARN "the docs do not say: $text"
        fi
    done
}

# The files git knows in SRC, as a tar file, for each root.
pack_checkout() {
    git -C "$SRC" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            if [ -e "$SRC/$f" ] || [ -L "$SRC/$f" ]; then printf '%s\0' "$f"; fi
        done |
        tar -C "$SRC" --null --no-recursion -T - -cf "$LOGS/checkout.tar"
}

# run_lane LANES: the checks of each root in LANES, one after the other.
run_lane() {
    local start one
    start=$(now)
    for one in $1; do
        if [ ! -e "$DIR/$one.ok" ]; then continue; fi
        case $one in
        bullseye) check_bullseye ;;
        trixie) check_trixie ;;
        bookworm) check_package bookworm bookworm ;;
        trixie-package) check_package trixie-package trixie ;;
        esac
    done
    echo "lane $1: $(since "$start")"
}

cmd_check() {
    DIR=$(realpath -m "$1") DEB=$(realpath -m "$2") SRC=$(realpath -m "$3")
    LOGS=$DIR/logs
    local start lanes suite failed pid pids=()
    start=$(now)
    if ! git -C "$SRC" rev-parse --show-toplevel >/dev/null; then
        echo "FAILED: $SRC is not a git checkout"
        return 1
    fi
    rm -rf "$LOGS"
    mkdir -p "$LOGS"
    echo "checks in $DIR, logs in $LOGS"
    check_docs
    enter setup setup
    pack_checkout
    for suite in $SUITES; do
        if [ ! -e "$DIR/$suite.ok" ]; then
            report FAILED "no complete root $DIR/$suite (see $DIR/$suite.log)"
            continue
        fi
        mkdir -p "$DIR/$suite$WORK"
        tar -C "$DIR/$suite$WORK" -xf "$LOGS/checkout.tar"
        cp -L /etc/resolv.conf "$DIR/$suite/etc/resolv.conf"
    done
    # The package is tried on Debian 13 in a copy of its fresh root, apart
    # from the builds.
    if [ -e "$DIR/trixie.ok" ]; then
        rm -rf "$DIR/trixie-package"
        cp -a "$DIR/trixie" "$DIR/trixie-package"
        touch "$DIR/trixie-package.ok"
    fi
    echo "setup: $(since "$start")"
    # Two lanes side by side, one per core: the Debian 13 builds, and the
    # rest.
    lanes=("trixie" "bullseye bookworm trixie-package")
    for suite in "${lanes[@]}"; do
        run_lane "$suite" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || echo "a lane of checks stopped with status $?"
    done
    enter setup setup
    if findmnt -rn -o TARGET | grep -F "$DIR"; then
        report FAILED "mounts left in $DIR (above)"
    fi
    failed=$(cat "$LOGS"/*.results | grep -c '^FAILED') || true
    echo "debian: $(cat "$LOGS"/*.results | grep -c '^ok') checks ok, $failed FAILED ($(since "$start") in all)"
    if [ "$failed" -ne 0 ]; then
        grep -h '^FAILED' "$LOGS"/*.results
        return 1
    fi
}

main() {
    [ $# -ge 1 ] || usage
    if [ "$(id -u)" -ne 0 ]; then
        echo "$0: must run as root (mmdebstrap, unshare, chroot)" >&2
        exit 2
    fi
    case $1 in
    roots)
        [ $# -eq 2 ] || usage
        cmd_roots "$2"
        ;;
    check)
        [ $# -eq 3 ] || [ $# -eq 4 ] || usage
        cmd_check "$2" "$3" "${4:-$(dirname "$0")/..}"
        ;;
    *) usage ;;
    esac
}

main "$@"
