# The window layer on Win32 (tests/windows/gui_test.cpp): real windows, on the virtual display that
# scripts/wine-run gives the build's prefix.
add_executable(gui_test ${CMAKE_CURRENT_LIST_DIR}/gui_test.cpp)
target_link_libraries(gui_test PRIVATE tundrel_platform_desktop tundrel_platform_gui gtest gtest_main user32 gdi32)
target_include_directories(gui_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(gui_test PRIVATE TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME gui_test COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:gui_test>)
set_tests_properties(gui_test PROPERTIES LABELS windows TIMEOUT 300)

# The skin on the window layer, to look at (scripts/wine-run build-win64/bin/skin_preview.exe [seconds]).
add_executable(skin_preview ${CMAKE_CURRENT_LIST_DIR}/skin_preview.cpp)
target_link_libraries(skin_preview PRIVATE tundrel_platform_gui)
target_include_directories(skin_preview PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(skin_preview PRIVATE TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_target_properties(skin_preview PROPERTIES WIN32_EXECUTABLE OFF)
