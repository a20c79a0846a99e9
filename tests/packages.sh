#!/bin/sh
# Checks the release packages as a user gets them, as the README describes
# them, and unpacks each into UNPACKED for the suite: their names, checksums,
# entries and dates; the sources' tarball and the Debian source package; each
# program's kind, linking and hardening, as its headers show them; the
# manual pages and the licence.
# usage: packages.sh PACKAGES UNPACKED VERSION SRC LINUX AARCH64 WINDOWS DSC AMD64 ARM64
# where SRC to ARM64 are the packages' names, as the release names them.
if [ $# -ne 10 ]; then
    echo "usage: packages.sh PACKAGES UNPACKED VERSION SRC LINUX AARCH64 WINDOWS DSC AMD64 ARM64" >&2
    exit 2
fi
packages=$1 unpacked=$2 version=$3 src=$4
linux=$5 aarch64=$6 windows=$7 dsc=$8 amd64=$9 arm64=${10}
orig=matrice_$version.orig.tar.gz
export LC_ALL=C TZ=UTC # for the tools' words and dates
licence=$(cd "$(dirname "$0")/.." && pwd)/LICENSE
failed=0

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
# The tarballs' entries: the program, its manual page, README, NEWS and
# licence.
tree() {
    printf '%s\n' "$1/" "$1/bin/" "$1/bin/matrice" "$1/share/" \
        "$1/share/doc/" "$1/share/doc/matrice/" \
        "$1/share/doc/matrice/LICENSE" "$1/share/doc/matrice/NEWS" \
        "$1/share/doc/matrice/README.md" \
        "$1/share/man/" "$1/share/man/man1/" "$1/share/man/man1/matrice.1"
}
# The dates of the files of a tarball, or of standard input's.
dates() {
    tar --full-time -tv "$@" | awk '{ print $4, $5 }' | sort -u
}

cd "$packages" || exit 1
expect "the packages" "$(printf '%s\n' SHA256SUMS "$src.tar.gz" "$orig" \
    "$dsc.dsc" "$dsc.debian.tar.xz" "$amd64.deb" "$arm64.deb" \
    "$aarch64.tar.gz" "$linux.tar.gz" "$windows.zip" | sort)" \
    "$(printf '%s\n' * | sort)"
expect "SHA256SUMS" "" "$(sha256sum --quiet -c SHA256SUMS 2>&1)"
expect "the sources' tarball: under $src/, with no debian/" "" \
    "$(tar -tzf "$src.tar.gz" | grep -v "^$src/" ; tar -tzf "$src.tar.gz" | grep "^$src/debian/")"
expect "the orig tarball: the sources' tarball" "" "$(cmp "$src.tar.gz" "$orig" 2>&1)"
expect "$dsc.dsc: the orig tarball and debian tarball, by checksum" \
    "$(printf '%s: OK\n' "$orig" "$dsc.debian.tar.xz")" \
    "$(sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* /\1  /p' \
        "$dsc.dsc" | sha256sum -c 2>&1)"
expect "the x86-64 tarball's entries, in order" "$(tree "$linux")" \
    "$(tar -tzf "$linux.tar.gz")"
expect "the ARM tarball's entries, in order" "$(tree "$aarch64")" \
    "$(tar -tzf "$aarch64.tar.gz")"
expect "the zip's entries, in order" "$(printf '%s\n' "$windows/LICENSE" \
    "$windows/NEWS" "$windows/README.md" "$windows/matrice.exe")" \
    "$(unzip -Z1 "$windows.zip")"
for deb in "$amd64" "$arm64"; do
    expect "$deb: its files" "$(printf '%s\n' ./usr/bin/matrice \
        ./usr/share/doc/matrice/NEWS.gz \
        ./usr/share/doc/matrice/README.md.gz \
        ./usr/share/doc/matrice/changelog.Debian.gz \
        ./usr/share/doc/matrice/copyright \
        ./usr/share/lintian/overrides/matrice \
        ./usr/share/man/man1/matrice.1.gz)" \
        "$(dpkg-deb --fsys-tarfile "$deb.deb" | tar -t | grep -v '/$' | sort)"
    expect "$deb: its name, version and architecture" \
        "$(echo "$deb" | tr _ '\n')" \
        "$(dpkg-deb -f "$deb.deb" Package Version Architecture |
            sed 's/^[^:]*: //; s/^[0-9]*://')"
done
# The tarballs are dated by the release, the Debian packages by dpkg, which
# the release has date them the same.
date=$({
    for t in "$src" "$linux" "$aarch64"; do dates -zf "$t.tar.gz"; done
    for deb in "$amd64" "$arm64"; do
        dpkg-deb --fsys-tarfile "$deb.deb" | dates -f -
    done
} | sort -u)
expect "every file of the tarballs and Debian packages of one date" \
    "$(echo "$date" | head -n 1)" "$date"
date=${date%% *}
# The binary packages only: the source package is written for the newest
# lintian, which CI runs on it.
echo "lintian:"
lintian --fail-on error,warning --display-info "$amd64.deb" "$arm64.deb" ||
    { echo "FAILED: lintian"; failed=1; }

rm -rf "$unpacked"
mkdir -p "$unpacked" || exit 1
for t in "$linux" "$aarch64"; do
    tar -xzf "$t.tar.gz" -C "$unpacked" || exit 1
done
unzip -q "$windows.zip" -d "$unpacked" || exit 1
for deb in "$amd64" "$arm64"; do
    dpkg-deb -x "$deb.deb" "$unpacked/$deb" || exit 1
done
cd "$unpacked" || exit 1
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
# The version resource's strings are UTF-16: each name, then its value.
expect "the version resource" "$(printf '%s\n' FileVersion "$version" \
    ProductName matrice ProductVersion "$version")" \
    "$(strings -e l "$exe" |
        grep -A1 -x -E 'FileVersion|ProductName|ProductVersion' | grep -v -- --)"

# Every manual page says the version, and the packages' date.
for page in "$linux/share/man/man1/matrice.1" \
    "$aarch64/share/man/man1/matrice.1" \
    "$amd64/usr/share/man/man1/matrice.1.gz" \
    "$arm64/usr/share/man/man1/matrice.1.gz"; do
    expect "$page: version $version, date $date" "$date matrice $version" \
        "$(gzip -dcf "$page" |
            sed -n 's/^\.TH MATRICE 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p')"
    mandoc -T lint -W style "$page" || { echo "FAILED: lint"; failed=1; }
done
for f in "$linux/share/doc/matrice/LICENSE" \
    "$aarch64/share/doc/matrice/LICENSE" "$windows/LICENSE"; do
    expect "$f: the licence" "$(cat "$licence")" "$(cat "$f")"
done
for deb in "$amd64" "$arm64"; do
    expect "$deb: the licence's terms in its copyright" \
        "$(sed -n '/^Permission/,$p' "$licence")" \
        "$(sed -n '/^ Permission/,$p' "$deb/usr/share/doc/matrice/copyright" |
            sed 's/^ //; s/^\.$//')"
done
exit $failed
