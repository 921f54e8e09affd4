# The engine's shared core (engine/core): plain C++, no backend; the same sources run under Wine
# (tests/windows.cmake).
set(TUNDREL_ENGINE_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/engine_core_icy_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_core_formats_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_core_playlist_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_core_output_test.cpp)
tundrel_add_gtest(engine_core_test LABEL unit SOURCES ${TUNDREL_ENGINE_CORE_TESTS} LIBS engine_core)
