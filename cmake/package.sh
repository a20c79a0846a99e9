# Makes the release packages and their SHA256SUMS in OUT/packages, with
# cmake -P:
#   TAR_X86_64, TAR_AARCH64  names of tarballs: BUILD_X86_64, BUILD_AARCH64
#                            installed under a folder of that name
#   ZIP_WINDOWS              name of a zip: BUILD_WINDOWS installed the same
#                            way
#   DEB_ARCHES               the Debian packages' architectures: each built
#                            by dpkg-buildpackage from a copy of SOURCE, of
#                            DEB_VERSION
#   EPOCH                    the date of every file, as SOURCE_DATE_EPOCH
#
# The same sources give the same bytes: every build is installed stripped,
# every file is dated EPOCH and has fixed modes, and the archives list their
# entries sorted by name, owned by 0. Debian's tools do the same for theirs.
cmake_minimum_required(VERSION 3.18)

# strip dates a Windows program from it, rather than from the clock: the
# exe's link time gives way to EPOCH. dpkg-buildpackage dates its files from
# it too, rather than from debian/changelog.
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
    run(chmod -R u=rwX,go=rX ${name})
    run(find ${name} -exec touch -h -d @${EPOCH} {} +)
endfunction()

function(tarball name build)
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
tarball(${TAR_X86_64} ${BUILD_X86_64})
tarball(${TAR_AARCH64} ${BUILD_AARCH64})

# zip takes each file's own time, as local time; -X leaves out owners and
# extra times.
stage_install(${ZIP_WINDOWS} ${BUILD_WINDOWS})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}
    ${stage}/${ZIP_WINDOWS}/*)
list(SORT files)
run(${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -9 ${packages}/${ZIP_WINDOWS}.zip
    ${files})

# The Debian packages, built as a Debian developer builds one, from a copy of
# the sources, as dpkg-buildpackage writes in the tree and beside it. The
# suite ran on these sources already, and runs on each package's program:
# the builds leave it out (nocheck), and the debug symbols' packages too.
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/main.cpp ${SOURCE}/matrice.1
    ${SOURCE}/README.md ${SOURCE}/LICENSE ${SOURCE}/cmake ${SOURCE}/tests
    ${SOURCE}/debian DESTINATION ${stage}/matrice)
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_ARCH
    OUTPUT_VARIABLE host OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(arch IN LISTS DEB_ARCHES)
    if(arch STREQUAL host)
        set(profiles -Pnocheck)
    else()
        set(profiles -a${arch} -Pcross,nocheck)
    endif()
    # Without the make that runs this, whose jobs dh would wait for.
    run(${CMAKE_COMMAND} -E chdir matrice ${CMAKE_COMMAND} -E env
        --unset=MAKEFLAGS --unset=MFLAGS --unset=MAKELEVEL
        "DEB_BUILD_OPTIONS=nocheck noddebs"
        dpkg-buildpackage -b -us -uc ${profiles})
    file(COPY ${stage}/matrice_${DEB_VERSION}_${arch}.deb
        DESTINATION ${packages})
endforeach()

set(sums "")
file(GLOB names RELATIVE ${packages} ${packages}/*)
list(SORT names)
foreach(package IN LISTS names)
    file(SHA256 ${packages}/${package} sum)
    string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE ${packages}/SHA256SUMS "${sums}")
message(STATUS "Packages in ${packages}:\n${sums}")
