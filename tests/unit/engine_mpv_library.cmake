# The engine's loader of libmpv, built on its own (the rest of the engine is tested end to end).
find_package(Threads REQUIRED)
tundrel_add_gtest(engine_mpv_library_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_mpv_library_test.cpp
    LIBS engine_mpv_library Threads::Threads)
