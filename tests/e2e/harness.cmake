# The end-to-end harness: virtual displays, the station-list server, the player and what it shows.
find_package(X11 REQUIRED)
find_package(PNG REQUIRED)
# By concern: processes and files, the display, the station server, the player, audio captures.
add_library(tundrel_e2e_harness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/processes.cpp ${CMAKE_CURRENT_LIST_DIR}/display.cpp
    ${CMAKE_CURRENT_LIST_DIR}/servers.cpp ${CMAKE_CURRENT_LIST_DIR}/player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture.cpp)
target_include_directories(tundrel_e2e_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR} PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tundrel_e2e_harness PUBLIC X11::X11 PNG::PNG)
target_compile_definitions(tundrel_e2e_harness PRIVATE
    TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TUNDREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    TUNDREL_SERVER_URL="${TUNDREL_SERVER_URL}" TUNDREL_VERSION="${PROJECT_VERSION}")
# The tests run the built player beside its engine.
add_dependencies(tundrel_e2e_harness TUNDRELlite fmodex)
