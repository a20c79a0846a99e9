#!/bin/sh
# Checks that the versions written by hand agree with project(VERSION): the
# upstream version of the first entry of Debian's changelog, and every package
# name in the docs. A Debian revision, binNMU or derivative's version of the
# same upstream version is fine: the docs name the release's packages.
# usage: versions.sh SOURCE VERSION
if [ $# -ne 2 ]; then
    echo "usage: versions.sh SOURCE VERSION" >&2
    exit 2
fi
cd "$1" || exit 1
version=$2 failed=0
deb=$(sed -n '1s/^matrice (\([^)]*\)).*/\1/p' debian/changelog)
upstream=${deb#*:}
upstream=${upstream%-*}
if [ "$upstream" = "$version" ]; then
    echo "debian/changelog: $deb"
else
    echo "debian/changelog: $deb, not $version-REVISION"
    failed=1
fi
# Each package name that the docs give with a version in it.
for doc in README.md CONTRIBUTING.md; do
    names=$(grep -o -E 'matrice(-[0-9][0-9.]*[0-9]-|_[0-9][^_ ]*_)' "$doc")
    for name in $names; do
        case $name in
        "matrice-$version-" | "matrice_$version-"*_) ;;
        *)
            echo "$doc: $name, not of $version"
            failed=1
            ;;
        esac
    done
    echo "$doc: $(echo "$names" | grep -c .) package names with a version"
done
exit $failed
