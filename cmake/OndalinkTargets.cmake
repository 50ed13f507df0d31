# Helpers that give every target of the suite the same flags and places.

function(ondalink_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(ONDALINK_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# ondalink_library(<name> SOURCES ... [DEPS ...])
# A static library of one subsystem; its headers are reached from the
# repository root ("common/GlobalUtils.h").
function(ondalink_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    ondalink_warnings(${name})
endfunction()

# ondalink_program(<name> SOURCES ... [DEPS ...] [DESTINATION dir])
# A program of the installation tree. It is built straight into the staged
# tree (bin/ unless DESTINATION says otherwise) and carries the version note.
function(ondalink_program name)
    cmake_parse_arguments(ARG "" "DESTINATION" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_DESTINATION)
        set(ARG_DESTINATION bin)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    if(TARGET ondalink_version_note)
        target_link_libraries(${name} PRIVATE ondalink_version_note)
    endif()
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${ONDALINK_STAGE_DIR}/${ARG_DESTINATION})
    ondalink_warnings(${name})
    install(TARGETS ${name} RUNTIME DESTINATION ${ARG_DESTINATION})
endfunction()

# ondalink_test(<name> SOURCES ... [DEPS ...])
# A GoogleTest binary run through CTest. The shared test main points the
# registry, runtime, event-log and shutdown layers at a private temp folder
# before any test runs, so no test can reach the machine's real ones, and
# sets ONDALINK_STAGE_DIR and ONDALINK_SOURCE_DIR for tests that need the
# staged tree or the sources.
function(ondalink_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ondalink_test_support GTest::gmock)
    ondalink_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # NO_PRETTY_VALUES: a parameterised case is named by its index or by its
    # name generator, never by its value printed as raw bytes, so the names
    # stay the same from one run to the next.
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        NO_PRETTY_VALUES
        PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
