# The tests of the Windows builds, run under Wine (the toolchain's emulator, scripts/wine-run). Each
# test executable is one CTest test, so Wine starts once per executable, not once per case.
# GoogleTest is built from Debian's source copy for the target.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# tundrel_add_windows_test(<name> SOURCES ... LIBS ... [TIMEOUT s])
function(tundrel_add_windows_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TUNDREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT ${T_TIMEOUT})
endfunction()

tundrel_add_windows_test(common_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/common_test.cpp
    LIBS tundrel_common)

include(${CMAKE_CURRENT_SOURCE_DIR}/windows/gui.cmake)

# The fuzz corpora, replayed by the same plain main as on Linux.
add_executable(replay_numbers ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/numbers.cpp)
target_link_libraries(replay_numbers PRIVATE tundrel_common)
target_include_directories(replay_numbers PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME fuzz_replay_numbers COMMAND replay_numbers ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/numbers)
set_tests_properties(fuzz_replay_numbers PROPERTIES LABELS windows TIMEOUT 300)
