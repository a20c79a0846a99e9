#!/bin/bash
# Makes the release's packages and their SHA256SUMS in OUT/packages:
#   package.sh OUT SOURCE EPOCH TAR BUILD TAR BUILD ZIP BUILD DEB...
# TAR BUILD: TAR.tar.gz, the build BUILD installed under a folder TAR; ZIP
# BUILD: ZIP.zip, the same; DEB: the Debian package DEB.deb, built from a copy
# of SOURCE by dpkg-buildpackage, for the architecture that its name ends in.
#
# The same sources give the same bytes: every build is installed stripped,
# every file is dated EPOCH and has fixed modes, and the archives list their
# entries sorted by name, owned by 0, as Debian's tools do for theirs.
set -euo pipefail
if [ $# -lt 10 ]; then
    echo "usage: package.sh OUT SOURCE EPOCH TAR BUILD TAR BUILD ZIP BUILD DEB..." >&2
    exit 2
fi
out=$1 source=$2 epoch=$3
stage=$out/stage packages=$out/packages host=$(dpkg-architecture -qDEB_BUILD_ARCH)
shift 3
case $epoch in
'' | *[!0-9]*) echo "package.sh: not a date in seconds: $epoch" >&2; exit 2 ;;
esac
rm -rf "$stage" "$packages"
mkdir -p "$stage" "$packages"
cd "$stage"
export LC_ALL=C
# strip dates a Windows program from it, rather than from the link, and
# dpkg-buildpackage its files, as it would from debian/changelog.
export SOURCE_DATE_EPOCH=$epoch

# Installs the build $2, stripped, as the folder $1.
stage() {
    cmake --install "$2" --prefix "$stage/$1" --strip >/dev/null
    chmod -R u=rwX,go=rX "$1"
    find "$1" -exec touch -h -d "@$epoch" {} +
}

for _ in 1 2; do
    stage "$1" "$2"
    tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -cf - "$1" |
        gzip -9 --no-name >"$packages/$1.tar.gz"
    shift 2
done

# zip takes each file's date as local time, and -X leaves out owners and
# extra times.
stage "$1" "$2"
find "$1" -type f | sort | TZ=UTC zip -q -X -9 "$packages/$1.zip" -@
shift 2

# The Debian packages, built as a Debian developer builds one, from a copy of
# the sources, as dpkg-buildpackage writes in the tree and beside it; without
# the suite, which ran on these sources and runs on each package's program,
# and without the debug symbols' packages.
mkdir matrice
cp -R "$source"/{CMakeLists.txt,main.cpp,matrice.1,README.md,LICENSE,cmake,tests,debian} matrice
for deb in "$@"; do
    arch=${deb##*_}
    profiles=(-Pnocheck)
    [ "$arch" = "$host" ] ||
        profiles=("-a$arch" "-Pcross,nocheck")
    # Not under the make that runs this, whose jobs dh would wait for.
    (cd matrice && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
        DEB_BUILD_OPTIONS="nocheck noddebs" \
        dpkg-buildpackage -b -us -uc "${profiles[@]}")
    cp "$deb.deb" "$packages"
done

# The glob is expanded before the redirection makes SHA256SUMS.
cd "$packages"
sha256sum -- * >SHA256SUMS
cat SHA256SUMS
