#!/bin/bash
# Makes the release's packages and their SHA256SUMS in OUT/packages, each
# package named by its file's name without its extension, as usage() below
# shows. --sources SRC: SRC.tar.gz, the sources in SOURCE as users and
# packagers build them, under a folder SRC. --tar TAR BUILD: TAR.tar.gz, the
# build BUILD installed under a folder TAR; --zip ZIP BUILD: ZIP.zip, the
# same.
# --dsc DSC: the Debian source package DSC.dsc, made of SRC.tar.gz as its
# orig tarball and of SOURCE's debian/. --deb DEB: the Debian package
# DEB.deb, built from DSC.dsc by dpkg-buildpackage for the architecture that
# its name ends in. --tar, --zip and --deb may each come again.
#
# The same sources give the same bytes: every file is dated EPOCH, in seconds
# (the Debian packages' by dpkg, from SOURCE_DATE_EPOCH if set, else from
# debian/changelog, which the release dates so), and has fixed modes, and the
# archives list their entries sorted by name, owned by 0, as Debian's tools
# do for theirs.
set -euo pipefail
usage() {
    cat >&2 <<'EOF'
usage: package.sh --out OUT --source SOURCE --epoch EPOCH --sources SRC
          --tar TAR BUILD... --zip ZIP BUILD... --dsc DSC --deb DEB...
EOF
    exit 2
}
tars=() zips=() debs=()
while [ $# -ge 2 ]; do
    case $1 in
    --out) out=$2 ;;
    --source) source=$2 ;;
    --epoch) epoch=$2 ;;
    --sources) src=$2 ;;
    --dsc) dsc=$2 ;;
    --deb) debs+=("$2") ;;
    --tar) tars+=("$2" "${3?}") && shift ;;
    --zip) zips+=("$2" "${3?}") && shift ;;
    *) usage ;;
    esac
    shift 2
done
[ $# -eq 0 ] || usage
for given in "${out-}" "${source-}" "${epoch-}" "${src-}" "${dsc-}"; do
    [ -n "$given" ] || usage
done
stage=$out/stage packages=$out/packages host=$(dpkg-architecture -qDEB_BUILD_ARCH)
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
# what only the repository needs, its CI (.ci/) and .gitignore. The
# release's tests check this list against the files that git knows.
mkdir "$src"
cp -R "$source"/{.clang-format,.clang-tidy,CMakeLists.txt,CMakePresets.json} \
    "$source"/{CONTRIBUTING.md,LICENSE,NEWS,README.md,main.cpp} \
    "$source"/{matrice.1.in,matrice-console.cmd} \
    "$source"/{cmake,examples,tests,web} "$src"
tarball "$src"

for ((i = 0; i < ${#tars[@]}; i += 2)); do
    install "${tars[i]}" "${tars[i + 1]}"
    tarball "${tars[i]}"
done

# zip takes each file's date as local time, and -X leaves out owners and
# extra times.
for ((i = 0; i < ${#zips[@]}; i += 2)); do
    install "${zips[i]}" "${zips[i + 1]}"
    normalise "${zips[i]}"
    find "${zips[i]}" -type f | sort |
        TZ=UTC zip -q -X -9 "$packages/${zips[i]}.zip" -@
done

# The Debian source package, as its maintainer makes it, from the sources
# unpacked from the orig tarball and debian/ without what a build leaves in
# it; then each Debian package, built from it as a Debian developer builds
# one, without the suite, which ran on these sources and runs on each
# package's program, and without the debug symbols' packages.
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
for deb in "${debs[@]}"; do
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
