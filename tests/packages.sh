#!/bin/sh
# Checks the release packages as a user gets them, and unpacks each into
# UNPACKED/NAME for the suite: their checksums and entries; static, stripped
# Linux programs for x86-64 and 64-bit ARM; a Debian package that lintian
# passes, with a dynamic, stripped program; a Windows console program that
# needs no DLL but Windows' own and carries its version; the manual pages and
# the licence.
# usage: packages.sh PACKAGES UNPACKED LINUX ARM WINDOWS DEB (names, without
# the file name extension)
set -u
packages=$1 unpacked=$2 linux=$3 arm=$4 windows=$5 deb=$6
licence=$(dirname "$0")/../LICENSE
version=${linux#matrice-}
version=${version%%-*}
failed=0

# Each tool this script runs, by the Debian package that has it.
for need in sha256sum:coreutils tar:tar unzip:unzip dpkg-deb:dpkg \
    readelf:binutils x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 \
    mandoc:mandoc lintian:lintian; do
    command -v "${need%%:*}" >/dev/null ||
        { echo "packages.sh needs ${need%%:*}: install ${need#*:}"; exit 1; }
done

# Says what was checked; a check that fails fails the whole.
check() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- wanted:\n%s\n--- got:\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}
# What readelf says of an ELF program: its type, machine, whether it is linked
# dynamically (has a dynamic section), and whether it still has symbols.
elf() {
    readelf -h "$1" | sed -n 's/^ *Type: *\([^ ]*\).*/\1/p; s/^ *Machine: *//p'
    readelf -d "$1" | grep -q 'NEEDED' && echo dynamic || echo static
    readelf -S "$1" | grep -q '\.symtab' && echo symbols || echo stripped
}
# The tarballs' entries: the program, its manual page, README and licence.
tree() {
    printf '%s\n' "$1/" "$1/bin/" "$1/bin/matrice" "$1/share/" \
        "$1/share/doc/" "$1/share/doc/matrice/" \
        "$1/share/doc/matrice/LICENSE" "$1/share/doc/matrice/README.md" \
        "$1/share/man/" "$1/share/man/man1/" "$1/share/man/man1/matrice.1"
}

cd "$packages" || exit 1
check "the packages" "$(printf '%s\n' SHA256SUMS "$deb.deb" "$arm.tar.gz" \
    "$linux.tar.gz" "$windows.zip" | LC_ALL=C sort)" "$(printf '%s\n' * | LC_ALL=C sort)"
check "SHA256SUMS" "" "$(sha256sum --quiet -c SHA256SUMS 2>&1)"
check "the x86-64 tarball's entries, in order" "$(tree "$linux")" \
    "$(tar -tzf "$linux.tar.gz")"
check "the ARM tarball's entries, in order" "$(tree "$arm")" \
    "$(tar -tzf "$arm.tar.gz")"
check "the zip's entries, in order" "$(printf '%s\n' "$windows/LICENSE" \
    "$windows/README.md" "$windows/matrice.exe")" "$(unzip -Z1 "$windows.zip")"
check "the Debian package's files" "$(printf '%s\n' ./usr/bin/matrice \
    ./usr/share/doc/matrice/README.md ./usr/share/doc/matrice/changelog.Debian.gz \
    ./usr/share/doc/matrice/copyright ./usr/share/lintian/overrides/matrice \
    ./usr/share/man/man1/matrice.1.gz)" \
    "$(dpkg-deb --fsys-tarfile "$deb.deb" | tar -t | grep -v '/$' | sort)"
check "the Debian package's name and architecture" \
    "$(printf 'matrice\n%s\n' "${deb##*_}")" \
    "$(dpkg-deb -f "$deb.deb" Package Architecture | sed 's/^[^:]*: //')"
echo "lintian:"
lintian --fail-on error,warning --display-info "$deb.deb" ||
    { echo "FAILED: lintian"; failed=1; }

rm -rf "$unpacked"
mkdir -p "$unpacked" || exit 1
for t in "$linux" "$arm"; do
    tar -xzf "$t.tar.gz" -C "$unpacked" || exit 1
done
unzip -q "$windows.zip" -d "$unpacked" || exit 1
dpkg-deb -x "$deb.deb" "$unpacked/$deb" || exit 1
cd "$unpacked" || exit 1
x86_64="Advanced Micro Devices X86-64" # as readelf names it

check "an x86-64 Linux program, static and stripped" \
    "$(printf '%s\n' EXEC "$x86_64" static stripped)" \
    "$(elf "$linux/bin/matrice")"
check "an ARM Linux program, static and stripped" \
    "$(printf '%s\n' EXEC AArch64 static stripped)" "$(elf "$arm/bin/matrice")"
check "the Debian package's program: position-independent, dynamic, stripped" \
    "$(printf '%s\n' DYN "$x86_64" dynamic stripped)" \
    "$(elf "$deb/usr/bin/matrice")"
exe=$windows/matrice.exe
check "a Windows console program for x86-64, stripped" \
    "$(printf '%s\n' pei-x86-64 '(Windows CUI)' 'no symbols')" \
    "$(x86_64-w64-mingw32-objdump -f "$exe" | sed -n 's/.*file format //p'
        x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem.*\t//p'
        x86_64-w64-mingw32-objdump -t "$exe" 2>&1 | grep -o 'no symbols')"
check "DLLs, Windows' own only" "$(printf '%s\n' KERNEL32.dll msvcrt.dll)" \
    "$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
        sort)"
# The version resource's strings are UTF-16: each name, then its value.
check "the version resource" "$(printf '%s\n' FileVersion "$version" \
    ProductName matrice ProductVersion "$version")" \
    "$(strings -e l "$exe" |
        grep -A1 -x -E 'FileVersion|ProductName|ProductVersion' | grep -v -- --)"

for page in "$linux/share/man/man1/matrice.1" "$arm/share/man/man1/matrice.1" \
    "$deb/usr/share/man/man1/matrice.1.gz"; do
    check "$page: version $version, no lint" "matrice $version" \
        "$(gzip -dcf "$page" |
            sed -n 's/^\.TH MATRICE 1 [^ ]* "\([^"]*\)".*/\1/p')"
    mandoc -T lint -W style "$page" || { echo "FAILED: lint"; failed=1; }
done
for f in "$linux/share/doc/matrice/LICENSE" "$arm/share/doc/matrice/LICENSE" \
    "$windows/LICENSE"; do
    check "$f: the licence" "$(cat "$licence")" "$(cat "$f")"
done
check "the Debian package's copyright: the licence" "Permission is hereby granted" \
    "$(grep -o 'Permission is hereby granted' \
        "$deb/usr/share/doc/matrice/copyright")"
exit $failed
