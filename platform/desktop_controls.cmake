# The desktop's media controls (MPRIS 2 over Qt D-Bus); requests join the window layer's event queue.
find_package(Qt6 REQUIRED COMPONENTS DBus)
add_library(tundrel_platform_desktop STATIC desktop_controls.cpp)
target_link_libraries(tundrel_platform_desktop PUBLIC tundrel_platform_gui PRIVATE Qt6::DBus Qt6::Widgets)
set_target_properties(tundrel_platform_desktop PROPERTIES AUTOMOC OFF)
