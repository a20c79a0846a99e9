#!/bin/sh
# Checks that the versions written by hand agree with project(VERSION): the
# newest release in NEWS, and every package name in the docs, which name the
# release's packages.
# usage: versions.sh SOURCE VERSION
if [ $# -ne 2 ]; then
    echo "usage: versions.sh SOURCE VERSION" >&2
    exit 2
fi
cd "$1" || exit 1
version=$2 failed=0
news=$(grep -m 1 '^[0-9]' NEWS)
case $news in
"$version ("*) echo "NEWS: $news" ;;
*)
    echo "NEWS: its newest release is $news, not $version"
    failed=1
    ;;
esac
# Each package name that the docs give with a version in it.
for doc in README.md CONTRIBUTING.md; do
    names=$(grep -o -E 'matrice(-[0-9][0-9.]*[0-9][-.]|_[0-9][^_ ]*[_.])' "$doc")
    for name in $names; do
        case $name in
        "matrice-$version"[-.] | "matrice_$version.orig."* | "matrice_$version-"*) ;;
        *)
            echo "$doc: $name, not of $version"
            failed=1
            ;;
        esac
    done
    echo "$doc: $(echo "$names" | grep -c .) package names with a version"
done
exit $failed
