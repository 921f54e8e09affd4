find_package(Qt6 REQUIRED COMPONENTS Widgets)
tundrel_add_gtest(gui_events_test LABEL platform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_events_test.cpp
    LIBS tundrel_platform_gui Qt6::Widgets
    ENV QT_QPA_PLATFORM=offscreen)
