# Makes the release packages from the Linux build LINUX_BUILD and the Windows
# build WINDOWS_BUILD, in OUT/packages: matrice-VERSION-linux-x86_64.tar.gz,
# matrice-VERSION-windows-x86_64.zip and SHA256SUMS.
#
# The same sources give the same bytes: each build is installed, stripped, in
# a folder of its package's name, and archived with its entries sorted by
# name, owned by 0, with fixed modes, and dated from SOURCE_DATE_EPOCH or, if
# that is not set, from the last commit of SOURCE. Run with cmake -P.
cmake_minimum_required(VERSION 3.25)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    execute_process(COMMAND git log -1 --format=%ct
        WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE epoch
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed OR NOT epoch)
        message(FATAL_ERROR "The packages are dated from the last commit, and "
            "${SOURCE} has none: set SOURCE_DATE_EPOCH.")
    endif()
endif()
# strip dates a Windows program from it too, rather than from the clock.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

set(linux matrice-${VERSION}-linux-x86_64)
set(windows matrice-${VERSION}-windows-x86_64)
set(stage ${OUT}/stage)
set(packages ${OUT}/packages)
file(REMOVE_RECURSE ${stage} ${packages})
file(MAKE_DIRECTORY ${packages})

foreach(name IN ITEMS linux windows)
    string(TOUPPER ${name}_BUILD build)
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${${build}}
        --prefix ${stage}/${${name}} --strip
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(
    COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
        --mtime=@${epoch} --mode=u=rwX,go=rX --format=gnu -cf - ${linux}
    COMMAND gzip -9 --no-name
    WORKING_DIRECTORY ${stage} OUTPUT_FILE ${packages}/${linux}.tar.gz
    COMMAND_ERROR_IS_FATAL ANY)

# zip takes the files' own times, as local time, and their modes; -X leaves
# out owners and extra times.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage}
    ${stage}/${windows}/*)
list(SORT files)
list(TRANSFORM files PREPEND ${stage}/ OUTPUT_VARIABLE paths)
execute_process(COMMAND touch -d @${epoch} ${paths} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
        zip -q -X -9 ${packages}/${windows}.zip ${files}
    WORKING_DIRECTORY ${stage} COMMAND_ERROR_IS_FATAL ANY)

set(sums "")
foreach(package IN ITEMS ${linux}.tar.gz ${windows}.zip)
    file(SHA256 ${packages}/${package} sum)
    string(APPEND sums "${sum}  ${package}\n")
endforeach()
file(WRITE ${packages}/SHA256SUMS "${sums}")
message(STATUS "Packages in ${packages}:\n${sums}")
