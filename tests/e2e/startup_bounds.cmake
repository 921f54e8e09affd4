# Start-up against dripping and endless answers: the real player, a test server on a free port.
tundrel_add_gtest(startup_bounds_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_bounds_test.cpp
    LIBS tundrel_e2e_harness
    TIMEOUT 200)
