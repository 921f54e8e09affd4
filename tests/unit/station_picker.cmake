tundrel_add_gtest(station_picker_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/station_picker_test.cpp
    LIBS tundrel_stations)
