# The real updater under Xvfb with a window manager, against an HTTP server on a free port
# (named to it through TUNDREL_SERVER_URL).
add_executable(updater_fake_player ${CMAKE_CURRENT_LIST_DIR}/updater_fake_player.cpp)
tundrel_add_gtest(updater_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
    LIBS tundrel_e2e_harness tundrel_common tundrel_platform_core
    TIMEOUT 400)
add_dependencies(updater_test updaterlite updater_fake_player)
