# matrice_cross(NAME TOOLCHAIN): the program built again, as a sub-build in
# the folder NAME of this build, with the toolchain file cmake/TOOLCHAIN.cmake;
# its target is matrice_NAME. A release build makes a release sub-build,
# dated as this build is, so that its manual page has the release's date: a
# new date reconfigures the sub-build.
include(ExternalProject)

function(matrice_cross name toolchain)
    ExternalProject_Add(matrice_${name}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${PROJECT_BINARY_DIR}/${name}
        CMAKE_ARGS
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}.cmake
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
            -DMATRICE_RELEASE=${MATRICE_RELEASE}
            -DMATRICE_DATE=${MATRICE_DATE}
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE)
endfunction()
