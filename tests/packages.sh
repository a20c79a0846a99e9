#!/bin/sh
# Checks the release packages as a user gets them, and unpacks them for the
# suite: their checksums, their contents, a static and stripped Linux program,
# a Windows program that needs no DLL but Windows' own and carries its version.
# usage: packages.sh PACKAGES UNPACKED VERSION
set -u
packages=$1 unpacked=$2 version=$3
linux=matrice-$version-linux-x86_64
windows=matrice-$version-windows-x86_64
failed=0
# Says what was checked; a check that fails fails the whole.
check() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n--- wanted:\n%s\n--- got:\n%s\n' "$1" "$2" "$3"
        failed=1
    fi
}

cd "$packages" || exit 1
check "the packages" "$(printf '%s\n' SHA256SUMS "$linux.tar.gz" "$windows.zip")" \
    "$(ls | LC_ALL=C sort)"
check "SHA256SUMS" "" "$(sha256sum --quiet -c SHA256SUMS 2>&1)"

check "the tarball's entries, in order" "$(printf '%s\n' \
    "$linux/" "$linux/bin/" "$linux/bin/matrice" "$linux/share/" \
    "$linux/share/doc/" "$linux/share/doc/matrice/" \
    "$linux/share/doc/matrice/README.md" "$linux/share/man/" \
    "$linux/share/man/man1/" "$linux/share/man/man1/matrice.1")" \
    "$(tar -tzf "$linux.tar.gz")"
check "the zip's entries, in order" \
    "$(printf '%s\n' "$windows/README.md" "$windows/matrice.exe")" \
    "$(unzip -Z1 "$windows.zip")"

rm -rf "$unpacked"
mkdir -p "$unpacked" || exit 1
tar -xzf "$linux.tar.gz" -C "$unpacked" || exit 1
unzip -q "$windows.zip" -d "$unpacked" || exit 1
cd "$unpacked" || exit 1

info=$(file -b "$linux/bin/matrice")
check "a static Linux program" "yes" \
    "$(echo "$info" | grep -q 'statically linked' && echo yes)"
check "a stripped Linux program" "yes" \
    "$(echo "$info" | grep -q ', stripped' && echo yes)"
check "a manual page" "matrice $version" \
    "$(sed -n 's/^\.TH MATRICE 1 [^ ]* "\([^"]*\)".*/\1/p' \
        "$linux/share/man/man1/matrice.1")"

info=$(file -b "$windows/matrice.exe")
check "a Windows console program, stripped" "yes" \
    "$(echo "$info" | grep -q 'PE32+ executable (console) x86-64 (stripped' &&
        echo yes)"
check "DLLs, Windows' own only" "$(printf '%s\n' KERNEL32.dll msvcrt.dll)" \
    "$(x86_64-w64-mingw32-objdump -p "$windows/matrice.exe" |
        sed -n 's/^\tDLL Name: //p' | sort)"
# The version resource's strings are UTF-16: each name, then its value.
check "the version resource" "$(printf '%s\n' FileVersion "$version" \
    ProductName matrice ProductVersion "$version")" \
    "$(strings -e l "$windows/matrice.exe" |
        grep -A1 -x -E 'FileVersion|ProductName|ProductVersion' | grep -v -- --)"
exit $failed
