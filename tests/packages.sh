#!/bin/sh
# Checks the release packages as a user gets them, as the README describes
# them: their names, checksums, entries, modes and dates; the sources'
# tarball, against the files that git lists in the repository, and the
# Debian source package; each program's kind, linking and hardening, as its
# headers and imports show them; the manual pages and the licence. With
# --unpack, it checks none of it, and only unpacks the packages of programs
# into UNPACKED, for the suite, which then runs whatever the checks find.
usage() {
    cat >&2 <<'EOF'
usage: packages.sh [--unpack UNPACKED] --packages PACKAGES
         --version VERSION --sources SRC --linux LINUX --aarch64 AARCH64
         --windows WINDOWS --web WEB --dsc DSC --amd64 AMD64 --arm64 ARM64
where SRC to ARM64 are the packages' names, as the release names them.
EOF
    exit 2
}
packages='' unpacked='' version='' sources='' linux='' aarch64='' windows=''
web='' dsc='' amd64='' arm64=''
while [ $# -ge 2 ]; do
    case $1 in
    --packages) packages=$2 ;;
    --unpack) unpacked=$2 ;;
    --version) version=$2 ;;
    --sources) sources=$2 ;;
    --linux) linux=$2 ;;
    --aarch64) aarch64=$2 ;;
    --windows) windows=$2 ;;
    --web) web=$2 ;;
    --dsc) dsc=$2 ;;
    --amd64) amd64=$2 ;;
    --arm64) arm64=$2 ;;
    *) usage ;;
    esac
    shift 2
done
[ $# -eq 0 ] || usage
for given in "$packages" "$version" "$sources" "$linux" \
    "$aarch64" "$windows" "$web" "$dsc" "$amd64" "$arm64"; do
    [ -n "$given" ] || usage
done
# shellcheck source=tests/init.sh
. "$(dirname "$0")/init.sh"
orig=matrice_$version.orig.tar.gz
export LC_ALL=C TZ=UTC # for the tools' words and dates
source=$(cd "$(dirname "$0")/.." && pwd)
licence=$source/LICENSE
failed=0
# The tools' temporary files (lintian's, for one) go in a folder of the
# test's own, removed at its end.
TMPDIR=$(mktemp -d) || framework_failure_ "no temporary folder (mktemp -d)"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
trap 'exit 2' HUP INT TERM

# Says what was checked; a check that fails fails the whole.
expect() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- wanted:\n%s\n--- got:\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}
# What readelf says of an ELF program: its type and machine; "static" if it
# has no program interpreter and needs no library; "relro" if its
# relocations are made read-only once done, "now" if they are all done at
# its start; and whether it still has symbols.
elf() {
    readelf -h "$1" | sed -n 's/^ *Type: *\([^ ]*\).*/\1/p; s/^ *Machine: *//p'
    readelf -lW -d "$1" | grep -q -E ' INTERP |NEEDED' && echo dynamic || echo static
    readelf -lW "$1" | grep -q ' GNU_RELRO ' && echo relro || echo 'no relro'
    readelf -d "$1" | grep -q -E 'BIND_NOW|Flags: .*NOW' && echo now || echo lazy
    readelf -S "$1" | grep -q '\.symtab' && echo symbols || echo stripped
}
# The example input files, each under the folder $1, in order.
examples() {
    for f in byte-order-mark example letter-o no-value ten-by-ten windows; do
        echo "$1$f.txt"
    done
}
# The tarballs' entries: the program, its manual page, README, NEWS,
# licence and example input files.
tree() {
    printf '%s\n' "$1/" "$1/bin/" "$1/bin/matrice" "$1/share/" \
        "$1/share/doc/" "$1/share/doc/matrice/" \
        "$1/share/doc/matrice/LICENSE" "$1/share/doc/matrice/NEWS" \
        "$1/share/doc/matrice/README.md" "$1/share/doc/matrice/examples/"
    examples "$1/share/doc/matrice/examples/"
    printf '%s\n' "$1/share/man/" "$1/share/man/man1/" \
        "$1/share/man/man1/matrice.1"
}
# What of a listing, "MODE NAME" a line, has another mode than it should:
# 755 for a folder and for each program that the arguments name, one or
# more a line, 644 for the rest, whose reader has no need to run it.
modes() {
    programs="$*" awk '
BEGIN {
    n = split(ENVIRON["programs"], name, /[ \n]+/)
    for (i = 1; i <= n; i++) run[name[i]]
}
{
    want = "-rw-r--r--"
    if ($1 ~ /^d/ || $2 ~ /\/$/) want = "drwxr-xr-x"
    else if ($2 in run) want = "-rwxr-xr-x"
    if ($1 != want) print $2 ": " $1 ", not " want
}'
}
# The modes and names of a tarball's entries, or of standard input's.
tar_modes() {
    tar -tv "$@" | awk '{ print $1, $6 }'
}
# Those of a zip's, as unzip gives them for Unix.
zip_modes() {
    unzip -Z "$1" | awk 'NF >= 9 && $1 ~ /^[-dl]/ { print $1, $9 }'
}
# The dates of the files of a tarball, or of standard input's, in UTC, as
# NEWS gives the release's day.
dates() {
    TZ=UTC tar --full-time -tv "$@" | awk '{ print $4, $5 }' | sort -u
}
# Unpacks the packages of programs from the current folder into the folder
# $1, made anew: the tarballs and zips as they are, each Debian package into
# a folder of its name.
unpack() {
    rm -rf "$1"
    mkdir -p "$1" || framework_failure_ "cannot make the folder $1"
    for t in "$linux" "$aarch64"; do
        tar -xzf "$t.tar.gz" -C "$1" || fail_ "cannot unpack $t.tar.gz"
    done
    for z in "$windows" "$web"; do
        unzip -q "$z.zip" -d "$1" || fail_ "cannot unpack $z.zip"
    done
    for deb in "$amd64" "$arm64"; do
        dpkg-deb -x "$deb.deb" "$1/$deb" || fail_ "cannot unpack $deb.deb"
    done
}

cd "$packages" || fail_ "no folder of packages $packages"
if [ -n "$unpacked" ]; then
    unpack "$unpacked"
    echo "unpacked in $unpacked"
    exit 0
fi
expect "the packages" "$(printf '%s\n' SHA256SUMS "$sources.tar.gz" "$orig" \
    "$dsc.dsc" "$dsc.debian.tar.xz" "$amd64.deb" "$arm64.deb" \
    "$aarch64.tar.gz" "$linux.tar.gz" "$windows.zip" "$web.zip" | sort)" \
    "$(printf '%s\n' * | sort)"
# SHA256SUMS lists every other file of the folder, once, each with a sum in
# sha256sum's text form; the README's command says OK for each as it is, and
# FAILED, with a status that is not 0, for a copy of any of them with one
# byte changed, which is alone in its folder with SHA256SUMS. The rest of the
# packages is missing there, which --ignore-missing passes over.
listed=$(printf '%s\n' * | grep -v -x SHA256SUMS)
expect "SHA256SUMS: a sum for every package, once" "$listed" \
    "$(sed 's/^[0-9a-f]\{64\}  \([^ *]\)/\1/' SHA256SUMS | sort)"
readme_check() {
    (cd "$1" && sha256sum --ignore-missing -c SHA256SUMS 2>/dev/null
        echo "status $?")
}
expect "the README's check: every package OK" \
    "$(printf '%s\n' "$listed" | sed 's/$/: OK/'; echo 'status 0')" \
    "$(readme_check . | sort)"
for f in $listed; do
    rm -rf "$TMPDIR/check"
    mkdir "$TMPDIR/check" || framework_failure_ "cannot make $TMPDIR/check"
    cp SHA256SUMS "$f" "$TMPDIR/check"
    middle=$(($(wc -c <"$f") / 2))
    dd if="$f" bs=1 skip="$middle" count=1 2>/dev/null |
        tr '\000-\377' '\001-\377\000' |
        dd of="$TMPDIR/check/$f" bs=1 seek="$middle" conv=notrunc 2>/dev/null
    expect "the README's check: $f with one byte changed" \
        "$(printf '%s: FAILED\nstatus 1' "$f")" "$(readme_check "$TMPDIR/check")"
done
# The sources' tarball holds, under $sources/, every file of the repository
# but those of debian/, which the Debian source package holds, and those
# that only the repository needs. The release is built from the repository,
# where git lists its files.
if git -C "$source" ls-files >"$TMPDIR/git" 2>&1; then
    grep -v -E '^(debian/|\.ci/|\.gitignore$)' "$TMPDIR/git" | sort >"$TMPDIR/want"
    tar -tzf "$sources.tar.gz" | grep -v '/$' | sed "s|^$sources/||" |
        sort >"$TMPDIR/got"
    expect "the sources' tarball: the repository's files" "" \
        "$(comm -23 "$TMPDIR/want" "$TMPDIR/got" | sed 's/^/left out: /'
            comm -13 "$TMPDIR/want" "$TMPDIR/got" | sed 's/^/not tracked: /')"
else
    echo "FAILED: the sources' tarball: no list of the repository's files:"
    cat "$TMPDIR/git"
    failed=1
fi
# The repository's programs, its scripts, are those that git keeps as
# executable.
git -C "$source" ls-files -s | sed -n 's/^100755 [^\t]*\t//p' >"$TMPDIR/programs"
expect "the sources' tarball: the modes" "" \
    "$(tar_modes -zf "$sources.tar.gz" | modes "$(grep -v -E '^(debian|\.ci)/' \
        "$TMPDIR/programs" | sed "s|^|$sources/|")")"
expect "the Debian source package: the modes of debian/" "" \
    "$(tar_modes -Jf "$dsc.debian.tar.xz" | modes "$(grep '^debian/' "$TMPDIR/programs")")"
expect "the orig tarball: the sources' tarball" "" "$(cmp "$sources.tar.gz" "$orig" 2>&1)"
expect "$dsc.dsc: the orig tarball and debian tarball, by checksum" \
    "$(printf '%s: OK\n' "$orig" "$dsc.debian.tar.xz")" \
    "$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* /\1  /p' \
        "$dsc.dsc" | sha256sum -c 2>&1)"
expect "the x86-64 tarball's entries, in order" "$(tree "$linux")" \
    "$(tar -tzf "$linux.tar.gz")"
expect "the ARM tarball's entries, in order" "$(tree "$aarch64")" \
    "$(tar -tzf "$aarch64.tar.gz")"
expect "the zip's entries, in order" "$(printf '%s\n' "$windows/LICENSE" \
    "$windows/NEWS" "$windows/README.md"
    examples "$windows/examples/"
    printf '%s\n' "$windows/matrice-console.cmd" "$windows/matrice.exe")" \
    "$(unzip -Z1 "$windows.zip")"
# cmd reads a script's lines as CR LF.
expect "the zip's launcher: every line ends with CR LF" "" \
    "$(unzip -p "$windows.zip" "$windows/matrice-console.cmd" | grep -v "$(printf '\r')\$")"
expect "the web zip's entries, in order" "$(printf '%s\n' "$web/LICENSE" \
    "$web/NEWS" "$web/README.md" "$web/index.html" "$web/matrice.js")" \
    "$(unzip -Z1 "$web.zip")"
for t in "$linux" "$aarch64"; do
    expect "$t.tar.gz: the modes" "" \
        "$(tar_modes -zf "$t.tar.gz" | modes "$t/bin/matrice")"
done
expect "$windows.zip: the modes" "" \
    "$(zip_modes "$windows.zip" | modes "$windows/matrice.exe")"
expect "$web.zip: the modes" "" "$(zip_modes "$web.zip" | modes)"
for deb in "$amd64" "$arm64"; do
    expect "$deb.deb: the modes" "" \
        "$(dpkg-deb --fsys-tarfile "$deb.deb" | tar_modes -f - | modes ./usr/bin/matrice)"
done
for deb in "$amd64" "$arm64"; do
    expect "$deb: its files" "$(printf '%s\n' ./usr/bin/matrice \
        ./usr/share/doc/matrice/NEWS.gz \
        ./usr/share/doc/matrice/README.md.gz \
        ./usr/share/doc/matrice/changelog.Debian.gz \
        ./usr/share/doc/matrice/copyright
        examples ./usr/share/doc/matrice/examples/
        echo ./usr/share/man/man1/matrice.1.gz)" \
        "$(dpkg-deb --fsys-tarfile "$deb.deb" | tar -t | grep -v '/$' | sort)"
    expect "$deb: its name, version and architecture" \
        "$(echo "$deb" | tr _ '\n')" \
        "$(dpkg-deb -f "$deb.deb" Package Version Architecture |
            sed 's/^[^:]*: //; s/^[0-9]*://')"
done
# The tarballs' files are dated by the release: SOURCE_DATE_EPOCH if set, else
# the start of the day of the newest release in NEWS. Each Debian package's
# are dated by its changelog's last entry.
if [ -n "${SOURCE_DATE_EPOCH-}" ]; then
    want=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S')
else
    want="$(sed -n 's/^[0-9][^ ]* (\(.*\))$/\1/p' "$source/NEWS" |
        head -n 1) 00:00:00"
fi
date=$(for t in "$sources" "$linux" "$aarch64"; do dates -zf "$t.tar.gz"; done |
    sort -u)
expect "every file of the tarballs dated $want" "$want" "$date"
# A zip dates its files without a zone, to the even second, rounded up, and
# unzip shows that date as it is; the release gives it in UTC.
second=$(date -d "$want" +%s)
zip_date=$(date -d "@$(((second + 1) / 2 * 2))" +%Y%m%d.%H%M%S)
expect "every file of the zips dated $want, UTC" "$zip_date" \
    "$(for z in "$windows" "$web"; do unzip -Z -T "$z.zip"; done |
        awk 'NF >= 8 && $1 ~ /^[-dl]/ { print $7 }' | sort -u)"
for deb in "$amd64" "$arm64"; do
    entry=$(dpkg-deb --fsys-tarfile "$deb.deb" |
        tar -xOf - ./usr/share/doc/matrice/changelog.Debian.gz | gzip -dc |
        dpkg-parsechangelog -l - -S Timestamp)
    entry=$(TZ=UTC date -d "@$entry" '+%Y-%m-%d %H:%M:%S')
    expect "$deb: every file of the date of its changelog's last entry" \
        "$entry" "$(dpkg-deb --fsys-tarfile "$deb.deb" | dates -f -)"
done
date=${date%% *} deb_date=${entry%% *}
# The binary packages only: the source package is written for the newest
# lintian, which CI runs on it.
echo "lintian:"
lintian --fail-on error,warning --display-info "$amd64.deb" "$arm64.deb" ||
    { echo "FAILED: lintian"; failed=1; }

unpack "$TMPDIR/unpacked"
cd "$TMPDIR/unpacked" || framework_failure_ "cannot enter $TMPDIR/unpacked"
x86_64="Advanced Micro Devices X86-64" # as readelf names them
aarch64_elf=AArch64

expect "an x86-64 Linux program: static-pie, RELRO, immediate binding, stripped" \
    "$(printf '%s\n' DYN "$x86_64" static relro now stripped)" \
    "$(elf "$linux/bin/matrice")"
expect "an ARM Linux program: static-pie, RELRO, immediate binding, stripped" \
    "$(printf '%s\n' DYN "$aarch64_elf" static relro now stripped)" \
    "$(elf "$aarch64/bin/matrice")"
expect "the amd64 Debian package's program: PIE, dynamic, RELRO, immediate binding, stripped" \
    "$(printf '%s\n' DYN "$x86_64" dynamic relro now stripped)" \
    "$(elf "$amd64/usr/bin/matrice")"
expect "the arm64 Debian package's program: PIE, dynamic, RELRO, immediate binding, stripped" \
    "$(printf '%s\n' DYN "$aarch64_elf" dynamic relro now stripped)" \
    "$(elf "$arm64/usr/bin/matrice")"
# The stack protector's check, which a dynamic program imports from the C
# library. _FORTIFY_SOURCE leaves no such mark: the program makes none of
# the calls that it checks.
for deb in "$amd64" "$arm64"; do
    expect "$deb: the stack protector, its check imported" __stack_chk_fail \
        "$(readelf -W --dyn-syms "$deb/usr/bin/matrice" |
            sed -n 's/.* UND \(__stack_chk_fail\)@.*/\1/p')"
done
exe=$windows/matrice.exe
expect "a Windows console program for x86-64, stripped" \
    "$(printf '%s\n' pei-x86-64 '(Windows CUI)' 'no symbols')" \
    "$(x86_64-w64-mingw32-objdump -f "$exe" | sed -n 's/.*file format //p'
        x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem.*\t//p'
        x86_64-w64-mingw32-objdump -t "$exe" 2>&1 | grep -o 'no symbols')"
expect "the exe's ASLR, high entropy, and DEP" \
    "$(printf '%s\n' HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT)" \
    "$(x86_64-w64-mingw32-objdump -p "$exe" |
        sed -n '/^DllCharacteristics/,/^[^\t]/s/^\t\t*\([A-Z_]*\)$/\1/p')"
# ADVAPI32.dll: the stack protector's random guard.
expect "DLLs, Windows' own only" \
    "$(printf '%s\n' ADVAPI32.dll KERNEL32.dll msvcrt.dll)" \
    "$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
        sort)"
# The version resource's strings are UTF-16: each name, then its value; the
# publisher and copyright are the licence's.
copyright=$(grep -m 1 '^Copyright ' "$licence")
expect "the version resource" "$(printf '%s\n' CompanyName \
    "$(echo "$copyright" | sed 's/^Copyright (c) [0-9, -]* //')" \
    FileVersion "$version" LegalCopyright "$copyright" \
    ProductName matrice ProductVersion "$version")" \
    "$(strings -e l "$exe" | grep -A1 -x -E \
        'CompanyName|FileVersion|LegalCopyright|ProductName|ProductVersion' |
        grep -v -- --)"

# Every manual page says the version, and its package's date.
for page in "$linux/share/man/man1/matrice.1" \
    "$aarch64/share/man/man1/matrice.1" \
    "$amd64/usr/share/man/man1/matrice.1.gz" \
    "$arm64/usr/share/man/man1/matrice.1.gz"; do
    day=$date
    case $page in */usr/share/*) day=$deb_date ;; esac
    expect "$page: version $version, date $day" "$day matrice $version" \
        "$(gzip -dcf "$page" |
            sed -n 's/^\.TH MATRICE 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p')"
    mandoc -T lint -W style "$page" || { echo "FAILED: lint"; failed=1; }
done
for f in "$linux/share/doc/matrice/LICENSE" \
    "$aarch64/share/doc/matrice/LICENSE" "$windows/LICENSE" "$web/LICENSE"; do
    expect "$f: the licence" "$(cat "$licence")" "$(cat "$f")"
done
for deb in "$amd64" "$arm64"; do
    expect "$deb: the licence's terms in its copyright" \
        "$(sed -n '/^Permission/,$p' "$licence")" \
        "$(sed -n '/^ Permission/,$p' "$deb/usr/share/doc/matrice/copyright" |
            sed 's/^ //; s/^\.$//')"
done
exit $failed
