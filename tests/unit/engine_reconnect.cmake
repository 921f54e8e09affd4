# The engine's reconnect policy on its own: event sequences against the decisions, on a made-up clock.
tundrel_add_gtest(engine_reconnect_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_reconnect_test.cpp
    LIBS engine_reconnect)
