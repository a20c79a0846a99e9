# The checks of the sources' form, as targets that a developer builds (the
# lint workflow builds format-check and lint), none of them built by
# default, so that a build needs none of their tools, and the configure step
# says nothing of them: where its tools are missing, a target fails when
# built, saying which to install.
#   format        formats the C++ files in place, as .clang-format says
#   format-check  names each line of the C++ files that format would change,
#                 and fails if there is one
#   lint          shellcheck on the shell scripts, pyflakes3 on the Python,
#                 and node --check on the JavaScript, the page's script too
# The files are those of the sources' folders, looked for again at each
# build; a shell script is known by its first line, as some have no suffix.
# Not in a sub-build, which builds the program alone.
if(CMAKE_CROSSCOMPILING)
    return()
endif()

set(src ${PROJECT_SOURCE_DIR})
file(GLOB cxx RELATIVE ${src} CONFIGURE_DEPENDS
    ${src}/*.cpp ${src}/tests/*.cpp ${src}/tests/*.h)
file(GLOB python RELATIVE ${src} CONFIGURE_DEPENDS ${src}/tests/*.py)
file(GLOB javascript RELATIVE ${src} CONFIGURE_DEPENDS
    ${src}/web/*.js ${src}/tests/*.js)
file(GLOB files RELATIVE ${src} LIST_DIRECTORIES false CONFIGURE_DEPENDS
    ${src}/cmake/* ${src}/tests/* ${src}/.ci/* ${src}/.ci/testbed/*
    ${src}/debian/tests/*)
set(shell "")
foreach(f IN LISTS files)
    file(STRINGS ${src}/${f} first LIMIT_COUNT 1)
    if(first MATCHES "^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)")
        list(APPEND shell ${f})
    endif()
endforeach()

# A target that fails at once, saying that the tools named are missing, from
# the list of tests/tools that the lint workflow needs.
function(matrice_lacking target)
    string(CONCAT why "not found: " ${ARGN} ", of the tools of \"apt lint\" "
        "in tests/tools (sh tests/tools.sh get apt lint)")
    add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -E echo "${target}: ${why}"
        COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endfunction()

find_program(MATRICE_CLANG_FORMAT clang-format)
if(MATRICE_CLANG_FORMAT)
    add_custom_target(format
        COMMAND ${MATRICE_CLANG_FORMAT} -i ${cxx}
        WORKING_DIRECTORY ${src} VERBATIM)
    add_custom_target(format-check
        COMMAND ${MATRICE_CLANG_FORMAT} --dry-run -Werror ${cxx}
        WORKING_DIRECTORY ${src} VERBATIM)
else()
    foreach(target IN ITEMS format format-check)
        matrice_lacking(${target} clang-format)
    endforeach()
endif()

find_program(MATRICE_SHELLCHECK shellcheck)
find_program(MATRICE_PYFLAKES3 NAMES pyflakes3 pyflakes)
find_program(MATRICE_NODE NAMES node nodejs)
set(missing "")
foreach(tool IN ITEMS shellcheck pyflakes3 node)
    string(TOUPPER ${tool} var)
    if(NOT MATRICE_${var})
        list(APPEND missing ${tool})
    endif()
endforeach()
if(missing)
    list(JOIN missing ", " missing)
    matrice_lacking(lint "${missing}")
    return()
endif()
# The page's script, alone, each of its lines where the page has it, so that
# Node names the page's line; none found fails.
set(page ${PROJECT_BINARY_DIR}/lint/index.html.js)
set(checks COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lint
    COMMAND awk -v page=${page} "/^<\\/script>/ { s = 0 } \
{ print s ? $0 : \"\" > page } { n += s } /^<script>$/ { s = 1 } \
END { if (!n) print \"web/index.html: no script of its own\" > \"/dev/stderr\" } \
END { exit !n }" web/index.html
    COMMAND ${MATRICE_NODE} --check ${page})
foreach(f IN LISTS javascript)
    list(APPEND checks COMMAND ${MATRICE_NODE} --check ${f})
endforeach()
if(shell)
    list(APPEND checks COMMAND ${MATRICE_SHELLCHECK} ${shell})
endif()
if(python)
    list(APPEND checks COMMAND ${MATRICE_PYFLAKES3} ${python})
endif()
add_custom_target(lint ${checks} WORKING_DIRECTORY ${src} VERBATIM)
