# The radio in a Wayland session (Weston with XWayland, nested on a virtual X display).
tundrel_add_gtest(wayland_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/wayland_test.cpp
    LIBS tundrel_e2e_harness
    TIMEOUT 120)
