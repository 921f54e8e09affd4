tundrel_add_gtest(stations_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/stations_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fixtures/allocation_count.cpp
    LIBS tundrel_stations
    TIMEOUT 180)
