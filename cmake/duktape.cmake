# Duktape, the script engine behind the platform layer's script calls.
#
# Debian's duktape-dev ships the single-file sources, but its prebuilt library and configuration leave out
# the execution time-out hook, and an endless script must stop with an error instead of freezing the
# window. So the shipped sources are built here, as they are, with a configuration of our own: the shipped
# duk_config.h with the interrupt counter and the time-out check switched on. The sources are taken from
# the system at build time and are never kept in this repository.
#
# Duktape is third-party C code: it is built without the program's warning and character-set options.

set(TAVLOK_DUKTAPE_SOURCE_DIR "/usr/share/duktape" CACHE PATH
    "Folder holding Duktape's duktape.c, duktape.h and duk_config.h (Debian: duktape-dev)")

foreach(file duktape.c duktape.h duk_config.h)
    if(NOT EXISTS "${TAVLOK_DUKTAPE_SOURCE_DIR}/${file}")
        message(FATAL_ERROR "Duktape's ${file} is missing in ${TAVLOK_DUKTAPE_SOURCE_DIR}: "
                            "install duktape-dev (scripts/install-deps)")
    endif()
endforeach()

set(TAVLOK_DUKTAPE_BUILD_DIR "${CMAKE_BINARY_DIR}/duktape")

# duktape.c includes duktape.h, which includes duk_config.h, each from its own folder first; all three
# therefore have to sit together in one folder of ours.
configure_file("${TAVLOK_DUKTAPE_SOURCE_DIR}/duktape.c" "${TAVLOK_DUKTAPE_BUILD_DIR}/duktape.c" COPYONLY)
configure_file("${TAVLOK_DUKTAPE_SOURCE_DIR}/duktape.h" "${TAVLOK_DUKTAPE_BUILD_DIR}/duktape.h" COPYONLY)

file(READ "${TAVLOK_DUKTAPE_SOURCE_DIR}/duk_config.h" tavlok_duk_config)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TAVLOK_DUKTAPE_SOURCE_DIR}/duk_config.h")

function(tavlok_duk_config_replace old new)
    string(FIND "${tavlok_duk_config}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "Duktape's duk_config.h has no line '${old}': this Duktape is not the one expected")
    endif()
    string(REPLACE "${old}" "${new}" replaced "${tavlok_duk_config}")
    set(tavlok_duk_config "${replaced}" PARENT_SCOPE)
endfunction()

tavlok_duk_config_replace("#undef DUK_USE_INTERRUPT_COUNTER\n" "#define DUK_USE_INTERRUPT_COUNTER\n")
# The check reads the deadline that the platform layer keeps in each heap's user data (duk_limits.h).
tavlok_duk_config_replace("#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
"#if defined(__cplusplus)
extern \"C\" {
#endif
int tavlok_duk_exec_timeout_check(void *udata);
#if defined(__cplusplus)
}
#endif
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) tavlok_duk_exec_timeout_check((udata))
")

# Written through configure_file so that an unchanged configuration does not rebuild Duktape.
file(WRITE "${TAVLOK_DUKTAPE_BUILD_DIR}/duk_config.h.generated" "${tavlok_duk_config}")
configure_file("${TAVLOK_DUKTAPE_BUILD_DIR}/duk_config.h.generated" "${TAVLOK_DUKTAPE_BUILD_DIR}/duk_config.h"
               COPYONLY)

add_library(tavlok_duktape STATIC
    "${TAVLOK_DUKTAPE_BUILD_DIR}/duktape.c"
    "${PROJECT_SOURCE_DIR}/src/platform/duk_limits.c")
# Our duktape.h and duk_config.h must win over the system's copies in /usr/include.
target_include_directories(tavlok_duktape SYSTEM PUBLIC "${TAVLOK_DUKTAPE_BUILD_DIR}")
target_include_directories(tavlok_duktape PRIVATE "${PROJECT_SOURCE_DIR}/src")
# The interpreter is optimised even in debug builds: scripts, regular expressions and JSON run through it.
target_compile_options(tavlok_duktape PRIVATE -O2)
target_link_libraries(tavlok_duktape PUBLIC m)
