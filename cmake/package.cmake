# Makes the release packages in OUT/packages, with cmake -P:
#   PKG_LINUX, PKG_ARM  NAME:BUILD  NAME.tar.gz, BUILD installed under NAME/
#   PKG_WINDOWS  NAME:BUILD  NAME.zip, BUILD installed under NAME/
#   PKG_DEB      NAME:BUILD  NAME.deb, BUILD installed in /usr, for DEB_ARCH
# and SHA256SUMS. VERSION, EPOCH, SOURCE, DESCRIPTION, MAINTAINER and HOMEPAGE
# say the rest.
#
# The same sources give the same bytes: every build is installed stripped,
# every file is dated EPOCH and has fixed modes, and the archives list their
# entries sorted by name, owned by 0.
cmake_minimum_required(VERSION 3.18)

# Each tool this script runs, by the Debian package that has it.
foreach(need IN ITEMS tar:tar gzip:gzip zip:zip touch:coreutils
        dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev)
    string(REPLACE ":" ";" need ${need})
    list(GET need 0 tool)
    find_program(found ${tool})
    if(NOT found)
        list(GET need 1 package)
        message(FATAL_ERROR "The release needs ${tool}: install ${package}.")
    endif()
    unset(found CACHE)
endforeach()

# strip dates a Windows program from it, rather than from the clock: the
# exe's link time gives way to EPOCH.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
set(stage ${OUT}/stage)
set(packages ${OUT}/packages)
file(REMOVE_RECURSE ${stage} ${packages})
file(MAKE_DIRECTORY ${stage} ${packages})

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${stage}
        RESULT_VARIABLE failed)
    if(failed)
        string(REPLACE ";" " " ARGN "${ARGN}")
        message(FATAL_ERROR "${ARGN}: ${failed}")
    endif()
endfunction()

# Installs the build BUILD, stripped, as stage/NAME, with fixed modes and dates.
function(stage_install name build)
    run(${CMAKE_COMMAND} --install ${build} --prefix ${stage}/${name} --strip)
    fix_modes_and_dates(${name})
endfunction()
function(fix_modes_and_dates dir)
    run(chmod -R u=rwX,go=rX ${dir})
    run(find ${dir} -exec touch -h -d @${EPOCH} {} +)
endfunction()

# Sets name and build from a package's NAME:BUILD.
macro(name_and_build package)
    string(REPLACE ":" ";" name ${package})
    list(GET name 1 build)
    list(GET name 0 name)
endmacro()

function(tarball package)
    name_and_build(${package})
    stage_install(${name} ${build})
    execute_process(
        COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
            --format=gnu -cf - ${name}
        COMMAND gzip -9 --no-name
        WORKING_DIRECTORY ${stage} OUTPUT_FILE ${packages}/${name}.tar.gz
        RESULTS_VARIABLE failed)
    if(NOT failed STREQUAL "0;0")
        message(FATAL_ERROR "tar or gzip failed: ${failed}")
    endif()
endfunction()
tarball(${PKG_LINUX})
tarball(${PKG_ARM})

# zip takes each file's own time, as local time; -X leaves out owners and
# extra times.
name_and_build(${PKG_WINDOWS})
stage_install(${name} ${build})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}
    ${stage}/${name}/*)
list(SORT files)
run(${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -9 ${packages}/${name}.zip
    ${files})

# The Debian package, laid out as debhelper lays it out, so that
# dpkg-shlibdeps finds the program where it expects it: debian/control (empty
# here, as the package's control file is written below) and the package's
# tree in debian/matrice.
name_and_build(${PKG_DEB})
string(REGEX REPLACE "^matrice_([^_]*)_.*" "\\1" deb_version ${name})
set(tree debian/matrice)
set(doc ${tree}/usr/share/doc/matrice)
file(MAKE_DIRECTORY ${stage}/debian ${stage}/${tree}/DEBIAN)
file(WRITE ${stage}/debian/control "")
run(${CMAKE_COMMAND} -E env DESTDIR=${stage}/${tree}
    ${CMAKE_COMMAND} --install ${build} --prefix /usr --strip)
# Debian's doc folder has the licence as its copyright file, and Debian's own
# changelog; manual pages and changelogs are compressed.
file(REMOVE ${stage}/${doc}/LICENSE)
file(READ ${SOURCE}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" holder "${licence}")
set(holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^.*\n(Permission )" "\\1" licence "${licence}")
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${stage}/${doc}/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: matrice
Source: ${HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat
 ${licence}
")
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${stage}/${doc}/changelog.Debian "\
matrice (${deb_version}) unstable; urgency=medium

  * Release ${VERSION}.

 -- ${MAINTAINER}  ${date}
")
run(gzip -9 --no-name ${doc}/changelog.Debian ${tree}/usr/share/man/man1/matrice.1)
# lintian's tags that concern only an upload to Debian's archive.
file(WRITE ${stage}/${tree}/usr/share/lintian/overrides/matrice "\
# Not uploaded to Debian's archive, so there is no request for it to close.
initial-upload-closes-no-bugs
")
execute_process(COMMAND dpkg-shlibdeps -O ${tree}/usr/bin/matrice
    WORKING_DIRECTORY ${stage} OUTPUT_VARIABLE depends
    RESULT_VARIABLE failed)
if(failed OR NOT depends MATCHES "^shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${failed}")
endif()
set(depends ${CMAKE_MATCH_1})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}/${tree}
    ${stage}/${tree}/usr/*)
list(SORT files)
set(size 0)
set(md5sums "")
foreach(f IN LISTS files)
    file(SIZE ${stage}/${tree}/${f} bytes)
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    file(MD5 ${stage}/${tree}/${f} md5)
    string(APPEND md5sums "${md5}  ${f}\n")
endforeach()
file(WRITE ${stage}/${tree}/DEBIAN/md5sums "${md5sums}")
file(WRITE ${stage}/${tree}/DEBIAN/control "\
Package: matrice
Version: ${deb_version}
Architecture: ${DEB_ARCH}
Maintainer: ${MAINTAINER}
Installed-Size: ${size}
Depends: ${depends}
Section: utils
Priority: optional
Homepage: ${HOMEPAGE}
Description: ${DESCRIPTION}
 matrice asks at the console for the number of rows and columns of an integer
 matrix, at most 10 by 10, then for every element, then for one value, and
 lists every element that differs from that value, each with its own row and
 column counted from 1. Its prompts are Romanian words in plain ASCII.
")
fix_modes_and_dates(${tree})
run(dpkg-deb --root-owner-group -Zxz --build ${tree}
    ${packages}/${name}.deb)

set(sums "")
file(GLOB names RELATIVE ${packages} ${packages}/*)
list(SORT names)
foreach(package IN LISTS names)
    file(SHA256 ${packages}/${package} sum)
    string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE ${packages}/SHA256SUMS "${sums}")
message(STATUS "Packages in ${packages}:\n${sums}")
