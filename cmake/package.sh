#!/bin/bash
# Makes the release's packages and their SHA256SUMS in OUT/packages:
#   package.sh OUT SOURCE EPOCH SRC TAR BUILD TAR BUILD ZIP BUILD DSC DEB...
# SRC: SRC.tar.gz, the sources in SOURCE as users and packagers build them,
# under a folder SRC. TAR BUILD: TAR.tar.gz, the build BUILD installed under a
# folder TAR; ZIP BUILD: ZIP.zip, the same. DSC: the Debian source package
# DSC.dsc, made of SRC.tar.gz as its orig tarball and of SOURCE's debian/.
# DEB: the Debian package DEB.deb, built from DSC.dsc by dpkg-buildpackage for
# the architecture that its name ends in.
#
# The same sources give the same bytes: every file is dated EPOCH, in seconds
# (the Debian packages' by dpkg, from SOURCE_DATE_EPOCH if set, else from
# debian/changelog, which the release dates so), and has fixed modes, and the
# archives list their entries sorted by name, owned by 0, as Debian's tools
# do for theirs.
set -euo pipefail
if [ $# -lt 12 ]; then
    echo "usage: package.sh OUT SOURCE EPOCH SRC TAR BUILD TAR BUILD ZIP BUILD DSC DEB..." >&2
    exit 2
fi
out=$1 source=$2 epoch=$3 src=$4
stage=$out/stage packages=$out/packages host=$(dpkg-architecture -qDEB_BUILD_ARCH)
shift 4
rm -rf "$stage" "$packages"
mkdir -p "$stage" "$packages"
cd "$stage"
export LC_ALL=C

# Gives the folder $1 fixed modes and the release's date.
normalise() {
    chmod -R u=rwX,go=rX "$1"
    find "$1" -exec touch -h -d "@$epoch" {} +
}
# Packs the folder $1 as $1.tar.gz.
tarball() {
    normalise "$1"
    tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$1" |
        gzip -9 --no-name >"$packages/$1.tar.gz"
}
# Installs the build $2, stripped, as the folder $1. strip takes the Windows
# program's time stamp from SOURCE_DATE_EPOCH.
install() {
    SOURCE_DATE_EPOCH=$epoch \
        cmake --install "$2" --prefix "$stage/$1" --strip >/dev/null
}

# The sources: all but debian/, which the Debian source package carries, and
# what only the repository needs, its CI (.ci/) and .gitignore. .ci/run
# checks this list against the files that git knows.
mkdir "$src"
cp -R "$source"/{.clang-format,.clang-tidy,CMakeLists.txt,CMakePresets.json} \
    "$source"/{CONTRIBUTING.md,LICENSE,NEWS,README.md,main.cpp,matrice.1} \
    "$source"/{cmake,tests} "$src"
tarball "$src"

for _ in 1 2; do
    install "$1" "$2"
    tarball "$1"
    shift 2
done

# zip takes each file's date as local time, and -X leaves out owners and
# extra times.
install "$1" "$2"
normalise "$1"
find "$1" -type f | sort | TZ=UTC zip -q -X -9 "$packages/$1.zip" -@
shift 2

# The Debian source package, as its maintainer makes it, from the sources
# unpacked from the orig tarball and debian/ without what a build leaves in
# it; then each Debian package, built from it as a Debian developer builds
# one, without the suite, which ran on these sources and runs on each
# package's program, and without the debug symbols' packages.
dsc=$1
shift
orig=matrice_${src#matrice-}.orig.tar.gz
mkdir debian-source
cp "$packages/$src.tar.gz" "debian-source/$orig"
tar -xzf "debian-source/$orig" -C debian-source
cp -R "$source/debian" "debian-source/$src"
chmod -R u=rwX,go=rX "debian-source/$src/debian"
# Not under the make that runs this, whose jobs dh would wait for.
unset MAKEFLAGS MFLAGS MAKELEVEL
(cd "debian-source/$src" && debian/rules clean >/dev/null)
(cd debian-source && dpkg-source -b "$src")
cp "debian-source/$dsc".{dsc,debian.tar.xz} "debian-source/$orig" "$packages"
dpkg-source -x "$packages/$dsc.dsc" matrice
for deb in "$@"; do
    arch=${deb##*_}
    profiles=(-Pnocheck)
    [ "$arch" = "$host" ] ||
        profiles=("-a$arch" "-Pcross,nocheck")
    (cd matrice && DEB_BUILD_OPTIONS="nocheck noddebs" \
        dpkg-buildpackage -b -us -uc "${profiles[@]}")
    cp "$deb.deb" "$packages"
done

# The glob is expanded before the redirection makes SHA256SUMS.
cd "$packages"
sha256sum -- * >SHA256SUMS
cat SHA256SUMS
