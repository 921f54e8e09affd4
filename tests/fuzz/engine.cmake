# The engine's fuzz targets: tag cleaning, and the handle tables driven by call sequences over a fake
# stream backend (no libmpv). Every build replays the kept inputs (corpus/engine_*: seeds and every
# crash found) through a plain main, as unit tests; -DTUNDREL_FUZZ=ON with clang also builds the
# libFuzzer binaries fuzz_engine_* (run by scripts/fuzz), with AddressSanitizer and UndefinedBehaviorSanitizer.
find_package(Threads REQUIRED)
set(engine_fuzz_core ${PROJECT_SOURCE_DIR}/engine/api.cpp ${PROJECT_SOURCE_DIR}/engine/tags.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_fake_stream.cpp)
foreach(target tags handles)
    set(source ${CMAKE_CURRENT_LIST_DIR}/engine_${target}_fuzz.cpp)
    add_executable(engine_${target}_replay ${source} ${CMAKE_CURRENT_LIST_DIR}/engine_replay_main.cpp
                   ${engine_fuzz_core})
    target_include_directories(engine_${target}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(engine_${target}_replay PRIVATE Threads::Threads)
    add_test(NAME engine_${target}_fuzz_corpus
             COMMAND engine_${target}_replay ${CMAKE_CURRENT_LIST_DIR}/corpus/engine_${target})
    set_tests_properties(engine_${target}_fuzz_corpus PROPERTIES LABELS unit TIMEOUT 120)
    set_property(GLOBAL APPEND PROPERTY TUNDREL_TESTS_unit engine_${target}_replay)
    if(TUNDREL_FUZZ)
        add_executable(fuzz_engine_${target} ${source} ${engine_fuzz_core})
        target_include_directories(fuzz_engine_${target} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(fuzz_engine_${target} PRIVATE -fsanitize=fuzzer,address,undefined
                               -fno-sanitize-recover=undefined)
        target_link_options(fuzz_engine_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(fuzz_engine_${target} PRIVATE Threads::Threads)
        add_dependencies(fuzzers fuzz_engine_${target})
    endif()
endforeach()
