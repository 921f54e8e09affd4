# Its server takes a free port, named to the program through TUNDREL_SERVER_URL.
tundrel_add_gtest(update_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_test.cpp
    LIBS tundrel_update)
