# Third-party libraries (curl, OpenSSL, minizip, zlib, Duktape, Qt, QtKeychain, cpp-httplib) are the platform layer's
# business: a source of the program outside src/platform/ that includes one of their headers is refused.
# Runs when the project is configured, and as a test: cmake -DTAVLOK_SOURCE_DIR=<root> -P platform_boundary.cmake
if(NOT TAVLOK_SOURCE_DIR)
    set(TAVLOK_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
endif()
file(GLOB_RECURSE tavlok_boundary_sources "${TAVLOK_SOURCE_DIR}/src/*.h" "${TAVLOK_SOURCE_DIR}/src/*.hpp"
     "${TAVLOK_SOURCE_DIR}/src/*.c" "${TAVLOK_SOURCE_DIR}/src/*.cpp")
set(tavlok_boundary_pattern
    "^[ \t]*#[ \t]*include[ \t]*[<\"](curl/|openssl/|minizip/|unzip\\.h|zip\\.h|ioapi\\.h|zlib\\.h|duktape\\.h|duk_config\\.h|httplib\\.h|qt6keychain/|Q[A-Za-z]*[>/])")
set(tavlok_boundary_offenders "")
foreach(source IN LISTS tavlok_boundary_sources)
    if(source MATCHES "/src/platform/")
        continue()
    endif()
    file(STRINGS "${source}" hits REGEX "${tavlok_boundary_pattern}")
    foreach(hit IN LISTS hits)
        string(STRIP "${hit}" hit)
        list(APPEND tavlok_boundary_offenders "  ${source}: ${hit}")
    endforeach()
endforeach()
if(tavlok_boundary_offenders)
    list(JOIN tavlok_boundary_offenders "\n" listing)
    message(FATAL_ERROR "Third-party headers belong to src/platform/ only:\n${listing}")
endif()
