#!/bin/sh
# Checks that the versions written by hand agree with project(VERSION): the
# newest release in NEWS, and every package name in the docs, which name the
# release's packages; given the Debian packages' version too, as a release
# is, every Debian package name in the docs has it. Where debian/ is, the
# Debian entry that brought NEWS's newest release is of NEWS's day for it.
# usage: versions.sh SOURCE VERSION [DEBIAN_VERSION]
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: versions.sh SOURCE VERSION [DEBIAN_VERSION]" >&2
    exit 2
fi
cd "$1" || exit 1
version=$2 debian=${3-} failed=0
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
    names=$(grep -o -E 'matrice(-[0-9][0-9.]*[0-9]([-./]|$)|_[0-9][^_ ]*[_.])' "$doc")
    for name in $names; do
        case $name in
        "matrice-$version" | "matrice-$version"[-./] | "matrice_$version.orig."*) ;;
        "matrice_$version-"*)
            if [ -n "$debian" ] && [ "$name" != "matrice_${debian}_" ] &&
                [ "$name" != "matrice_$debian." ]; then
                echo "$doc: $name, not of the Debian packages' $debian"
                failed=1
            fi
            ;;
        *)
            echo "$doc: $name, not of $version"
            failed=1
            ;;
        esac
    done
    echo "$doc: $(echo "$names" | grep -c .) package names with a version"
done
# The Debian entry that brought NEWS's newest release: the oldest entry of
# debian/changelog whose upstream version (its version without epoch and
# Debian revision) is that release's. Its date, the trailer's, is taken in
# UTC, as NEWS gives the day.
newest=${news%% *} day=$(echo "$news" | sed -n 's/.*(\(.*\))$/\1/p')
if [ -f debian/changelog ]; then
    when=$(awk -v v="$newest" '
        /^[^ ]/ { u = $2; gsub(/^\(([0-9]+:)?|(-[^-]*)?\)$/, "", u) }
        /^ -- / && u == v { sub(/.*>  /, ""); w = $0 }
        END { print w }' debian/changelog)
    if [ -z "$when" ]; then
        echo "debian/changelog: no entry for $newest yet"
    elif [ "$(TZ=UTC date -d "$when" +%Y-%m-%d)" = "$day" ]; then
        echo "debian/changelog: the entry that brought $newest: $when, NEWS's day"
    else
        echo "debian/changelog: the entry that brought $newest: $when, not NEWS's $day"
        failed=1
    fi
else
    echo "debian/changelog: none here, as in the sources' tarball"
fi
exit $failed
