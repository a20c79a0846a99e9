# The release, entered with -DMATRICE_RELEASE=ON.
#
# The programs of the release carry no build folder in their bytes, so that
# the same sources built with the same tools give the same bytes; those of the
# tarballs are linked statically, so that they run whatever the library
# versions of the machine (MinGW's are static already). The host's build, on
# x86-64 Linux, also makes the others as sub-builds (the Debian package's
# program dynamic, as Debian builds its own), packs them all, and hands the
# tests what to test in the packages.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(matrice PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
        -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(matrice PRIVATE -static)
    endif()
endif()
if(CMAKE_CROSSCOMPILING)
    return() # a sub-build: the program alone
endif()

# What the release needs besides what package.cmake checks, by the Debian
# package that has it: the cross compilers, Debian's build flags, and what
# runs the programs of other machines for the tests.
function(matrice_need tool package)
    find_program(MATRICE_${tool} ${tool})
    if(NOT MATRICE_${tool})
        message(FATAL_ERROR "The release needs ${tool}: install ${package}.")
    endif()
endfunction()
matrice_need(x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix)
matrice_need(aarch64-linux-gnu-g++ g++-aarch64-linux-gnu)
matrice_need(dpkg-buildflags dpkg-dev)
matrice_need(wine wine)
matrice_need(qemu-aarch64-static qemu-user-static)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
        OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    message(FATAL_ERROR "The release is built on x86-64 Linux, not on "
        "${CMAKE_SYSTEM_PROCESSOR} ${CMAKE_SYSTEM_NAME}.")
endif()
if(NOT MATRICE_EPOCH)
    message(FATAL_ERROR "The release dates its files from the last commit: "
        "build it from a git checkout, with git installed, or set "
        "SOURCE_DATE_EPOCH.")
endif()

# The packages, named here once.
set(version ${PROJECT_VERSION})
set(linux matrice-${version}-linux-x86_64)
set(arm matrice-${version}-linux-aarch64)
set(windows matrice-${version}-windows-x86_64)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb matrice_${version}-1_${deb_arch})
set(MATRICE_MAINTAINER "The matrice authors <matrice@example.org>" CACHE STRING
    "The Debian package's maintainer")
set(MATRICE_HOMEPAGE "https://example.org/matrice" CACHE STRING
    "The project's home page, for the Debian package")

include(cmake/cross.cmake)
matrice_cross(windows mingw-w64-x86_64)
matrice_cross(aarch64 aarch64-linux-gnu)

# The Debian package's program, built as Debian builds its own: dynamic, with
# the flags of dpkg-buildflags, for /usr.
foreach(flags IN ITEMS CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND dpkg-buildflags --get ${flags}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE ${flags} OUTPUT_STRIP_TRAILING_WHITESPACE)
endforeach()
ExternalProject_Add(matrice_deb
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${PROJECT_BINARY_DIR}/deb
    CMAKE_ARGS
        -DCMAKE_BUILD_TYPE=None
        -DCMAKE_INSTALL_PREFIX=/usr
        "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS} -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/deb/="
        "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}"
        -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS TRUE)

# The packages and their SHA256SUMS, in packages/.
add_custom_target(packages ALL
    COMMAND ${CMAKE_COMMAND}
        -DSOURCE=${PROJECT_SOURCE_DIR} -DOUT=${PROJECT_BINARY_DIR}
        -DVERSION=${version} -DEPOCH=${MATRICE_EPOCH}
        -DPKG_LINUX=${linux}:${PROJECT_BINARY_DIR}
        -DPKG_ARM=${arm}:${PROJECT_BINARY_DIR}/aarch64
        -DPKG_WINDOWS=${windows}:${PROJECT_BINARY_DIR}/windows
        -DPKG_DEB=${deb}:${PROJECT_BINARY_DIR}/deb
        -DDEB_ARCH=${deb_arch}
        -DMAINTAINER=${MATRICE_MAINTAINER} -DHOMEPAGE=${MATRICE_HOMEPAGE}
        -DDESCRIPTION=${PROJECT_DESCRIPTION}
        -P ${PROJECT_SOURCE_DIR}/cmake/package.cmake
    VERBATIM)
add_dependencies(packages matrice matrice_windows matrice_aarch64 matrice_deb)

# For the tests: the packages are checked and unpacked by the fixture
# "packages", then the suite runs against each program in them.
set(unpacked ${PROJECT_BINARY_DIR}/tests/unpacked)
set(matrice_packages_check ${PROJECT_BINARY_DIR}/packages ${unpacked}
    ${linux} ${arm} ${windows} ${deb})
set(matrice_suites linux aarch64 windows deb)
set(matrice_suite_linux SYSCALLS COMMAND ${unpacked}/${linux}/bin/matrice)
set(matrice_suite_aarch64 EMULATED COMMAND qemu-aarch64-static
    ${unpacked}/${arm}/bin/matrice)
set(matrice_suite_windows WINDOWS COMMAND ${unpacked}/${windows}/matrice.exe)
set(matrice_suite_deb SYSCALLS COMMAND ${unpacked}/${deb}/usr/bin/matrice)
