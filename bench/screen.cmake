tundrel_add_benchmark(screen_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_bench.cpp
    LIBS tundrel_skin)
