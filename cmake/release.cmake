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
# DEP. The host's build, on x86-64 Linux, makes the Windows and ARM programs
# as sub-builds, and the Debian packages with Debian's own tools from debian/.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(matrice PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
        -ffile-prefix-map=${PROJECT_BINARY_DIR}/=
        -fstack-protector-strong)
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
# Every tool that the release and its tests run, each followed by the Debian
# package that has it.
set(needs
    x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
    aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
    dpkg-buildpackage dpkg-dev
    dpkg-checkbuilddeps dpkg-dev
    dpkg-parsechangelog dpkg-dev
    bash bash
    tar tar
    gzip gzip
    zip zip
    unzip unzip
    sha256sum coreutils
    readelf binutils
    x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64
    mandoc mandoc
    lintian lintian
    wine wine
    qemu-aarch64-static qemu-user-static)
while(needs)
    list(POP_FRONT needs tool package)
    find_program(MATRICE_TOOL_${tool} ${tool})
    if(NOT MATRICE_TOOL_${tool})
        message(FATAL_ERROR "The release needs ${tool}: install ${package}.")
    endif()
endwhile()
# What Debian's tools need to build the Debian packages, as they say it: the
# build dependencies for this machine, and for arm64 those and the arm64 C
# and C++ libraries, which dpkg-shlibdeps reads the dependencies from.
foreach(build IN ITEMS "-Pnocheck" "-aarm64;-Pcross,nocheck")
    execute_process(COMMAND dpkg-checkbuilddeps ${build}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        ERROR_VARIABLE unmet RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "The release's Debian packages: ${unmet}")
    endif()
endforeach()
execute_process(COMMAND dpkg-query -W libc6:arm64 libstdc++6:arm64
    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "The release's arm64 Debian package needs the arm64 "
        "C and C++ libraries: dpkg --add-architecture arm64, apt-get update, "
        "then install libc6:arm64 libstdc++6:arm64.")
endif()

# The packages, named here once, for cmake/package.sh, which makes them, and
# for the tests. Debian's have Debian's version, without its epoch as file
# names have it, and Debian's names of the machines.
execute_process(COMMAND dpkg-parsechangelog -S Version
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE deb_version OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "dpkg-parsechangelog cannot read debian/changelog.")
endif()
string(REGEX REPLACE "^[0-9]+:" "" deb_version "${deb_version}")
set(release_linux matrice-${PROJECT_VERSION}-linux-x86_64)
set(release_aarch64 matrice-${PROJECT_VERSION}-linux-aarch64)
set(release_windows matrice-${PROJECT_VERSION}-windows-x86_64)
set(release_amd64 matrice_${deb_version}_amd64)
set(release_arm64 matrice_${deb_version}_arm64)

include(cmake/cross.cmake)
matrice_cross(windows mingw-w64-x86_64)
matrice_cross(aarch64 aarch64-linux-gnu)

add_custom_target(packages ALL
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/package.sh
        ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${MATRICE_EPOCH}"
        ${release_linux} ${PROJECT_BINARY_DIR}
        ${release_aarch64} ${PROJECT_BINARY_DIR}/aarch64
        ${release_windows} ${PROJECT_BINARY_DIR}/windows
        ${release_amd64} ${release_arm64}
    VERBATIM)
add_dependencies(packages matrice matrice_windows matrice_aarch64)
