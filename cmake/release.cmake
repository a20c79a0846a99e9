# The release, entered with -DMATRICE_RELEASE=ON: every package, made in
# packages/ by cmake/package.sh, and the tests of what is in them, which
# tests/CMakeLists.txt registers.
#
# The programs of the release carry no build folder in their bytes, so that
# the same sources built with the same tools give the same bytes. They are
# hardened as Debian hardens its own: the stack protector and
# _FORTIFY_SOURCE, and on Linux stack clash protection. Those of the tarballs
# are linked statically, so that they run whatever the library versions of
# the machine, and as static-pie, so that they are loaded at a random address,
# with their relocations read-only once done (RELRO, immediate binding).
# MinGW's runtimes are static already, and its linker gives the exe ASLR and
# DEP. The host's build, on x86-64 Linux, makes the Windows, ARM and web
# programs as sub-builds, and the Debian packages with Debian's own tools from
# debian/.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(matrice PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
        -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()
# WebAssembly is checked by its engine: the native programs' hardening has
# nothing to do there.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT EMSCRIPTEN)
    target_compile_options(matrice PRIVATE -fstack-protector-strong)
    target_compile_definitions(matrice PRIVATE _FORTIFY_SOURCE=2)
    target_link_options(matrice PRIVATE -fstack-protector-strong)
    # For the tests, which read the flags back from it.
    set_property(TARGET matrice PROPERTY EXPORT_COMPILE_COMMANDS ON)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        # A static-pie program relocates itself at its start: with what it
        # does not use left out, and its relocations packed where the linker
        # can pack them (not Debian 12's for ARM), that start is as quick as
        # a dynamic C program's.
        target_compile_options(matrice PRIVATE -fPIE -fstack-clash-protection)
        target_link_options(matrice PRIVATE -static-pie -Wl,-z,relro,-z,now
            -Wl,--gc-sections)
        if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
            target_link_options(matrice PRIVATE -Wl,-z,pack-relative-relocs)
        endif()
    endif()
endif()
if(CMAKE_CROSSCOMPILING)
    return() # a sub-build: the program alone
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
        OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    message(FATAL_ERROR "The release is built on x86-64 Linux, not on "
        "${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME}.")
endif()
find_program(MATRICE_DPKG_CHECKBUILDDEPS dpkg-checkbuilddeps)
if(NOT MATRICE_DPKG_CHECKBUILDDEPS)
    message(FATAL_ERROR "The release needs dpkg-dev.")
endif()
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/debian/changelog)
    message(FATAL_ERROR "The release needs debian/, which the sources' "
        "tarball leaves out: build it from the repository.")
endif()
# dpkg-checkbuilddeps with ARGN, which stops the configure step, naming what
# is missing, unless it is all installed.
function(matrice_installed)
    execute_process(COMMAND ${MATRICE_DPKG_CHECKBUILDDEPS} ${ARGN}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        ERROR_VARIABLE unmet RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "The release: ${unmet}")
    endif()
endfunction()
# What the release and its tests need, as Debian packages: the lists of
# tests/tools for the tests, the web build and the release, as CONTRIBUTING.md
# says, but npm, which installs what tests/CMakeLists.txt finds (axe-core,
# puppeteer-core and Lighthouse) and comes with a Node that is not Debian's.
# Every test must run.
file(STRINGS ${PROJECT_SOURCE_DIR}/tests/tools lists
    REGEX "^apt (test|web|release|release-arm64) ")
string(REGEX REPLACE "(^|;)apt [^ ]+ " ";" packages "${lists}")
string(REPLACE " " ";" packages "${packages}")
list(REMOVE_ITEM packages "" npm)
list(REMOVE_DUPLICATES packages)
list(JOIN packages ", " packages)
matrice_installed(-d "${packages}")
# What Debian's tools need to build the Debian packages here, for this
# machine and for arm64.
matrice_installed(-Pnocheck)
matrice_installed(-aarm64 -Pcross,nocheck)

# The packages, named here once, for cmake/package.sh, which makes them, and
# for the tests. The Debian packages' version is debian/changelog's, without
# its epoch, as file names have it; its upstream part is this version, as the
# source package is made from this release's sources.
execute_process(COMMAND dpkg-parsechangelog -S Version
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE deb_version OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
string(REGEX REPLACE "^[0-9]+:" "" deb_version "${deb_version}")
if(failed OR NOT deb_version MATCHES "^${PROJECT_VERSION}-[^-]+$")
    message(FATAL_ERROR "debian/changelog: its version, ${deb_version}, is "
        "not ${PROJECT_VERSION}-REVISION.")
endif()
# dch -i opens an entry as UNRELEASED, and dch -r names its suite: a release
# is made of a released entry only.
execute_process(COMMAND dpkg-parsechangelog -S Distribution
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE deb_suite OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
if(failed OR deb_suite STREQUAL "" OR deb_suite MATCHES "UNRELEASED")
    message(FATAL_ERROR "debian/changelog: its last entry is for "
        "\"${deb_suite}\", not for a suite: release it with dch -r.")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/debian/changelog)
set(release_source matrice-${PROJECT_VERSION})
set(release_linux matrice-${PROJECT_VERSION}-linux-x86_64)
set(release_aarch64 matrice-${PROJECT_VERSION}-linux-aarch64)
set(release_windows matrice-${PROJECT_VERSION}-windows-x86_64)
set(release_web matrice-${PROJECT_VERSION}-web)
set(release_dsc matrice_${deb_version})
set(release_amd64 matrice_${deb_version}_amd64)
set(release_arm64 matrice_${deb_version}_arm64)
# The date of every file of the upstream packages: SOURCE_DATE_EPOCH, if set,
# else the start, UTC, of the day of the newest release in NEWS, so that no
# file is dated in the future once that day has come. The Debian packages are
# dated by SOURCE_DATE_EPOCH too if set, else by the last entry of
# debian/changelog, made when its revision was. The day's zone is in the
# date that date reads, so that the packages are the same whatever TZ says.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(release_epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND date -u -d "${MATRICE_DATE}T00:00:00Z" +%s
        OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed)
    if(failed OR NOT release_epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "The release cannot date ${MATRICE_DATE}.")
    endif()
endif()

include(cmake/cross.cmake)
matrice_cross(windows mingw-w64-x86_64)
matrice_cross(aarch64 aarch64-linux-gnu)
matrice_cross(web emscripten)

add_custom_target(packages ALL
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/package.sh
        --out ${PROJECT_BINARY_DIR} --source ${PROJECT_SOURCE_DIR}
        --epoch ${release_epoch} --sources ${release_source}
        --tar ${release_linux} ${PROJECT_BINARY_DIR}
        --tar ${release_aarch64} ${PROJECT_BINARY_DIR}/aarch64
        --zip ${release_windows} ${PROJECT_BINARY_DIR}/windows
        --zip ${release_web} ${PROJECT_BINARY_DIR}/web
        --dsc ${release_dsc} --deb ${release_amd64} --deb ${release_arm64}
    VERBATIM)
add_dependencies(packages matrice matrice_windows matrice_aarch64 matrice_web)
