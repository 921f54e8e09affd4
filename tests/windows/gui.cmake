# The window layer on Win32 (tests/windows/gui_test.cpp): real windows, so Wine gets a virtual display
# of its own for the run (xvfb-run picks a free display number).
add_executable(gui_test ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp)
if(NOT TARGET tundrel_platform_gui_common)
    target_sources(gui_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/gui_application_standin.cpp)
endif()
target_link_libraries(gui_test PRIVATE tundrel_platform_desktop tundrel_platform_gui gtest gtest_main user32 gdi32)
target_include_directories(gui_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(gui_test PRIVATE TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME gui_test COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp"
    ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:gui_test>)
set_tests_properties(gui_test PROPERTIES LABELS windows TIMEOUT 300)
