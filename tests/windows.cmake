# The tests of the Windows builds, run under Wine (the toolchain's emulator, scripts/wine-run). Each
# test executable is one CTest test, so Wine starts once per executable, not once per case.
# GoogleTest is built from Debian's source copy for the target.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# tundrel_add_windows_test(<name> SOURCES ... LIBS ... [TIMEOUT s])
function(tundrel_add_windows_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        TUNDREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TUNDREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        TUNDREL_VERSION="${PROJECT_VERSION}")
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS windows TIMEOUT ${T_TIMEOUT})
endfunction()

tundrel_add_windows_test(common_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/common_test.cpp
    LIBS tundrel_common)
tundrel_add_windows_test(engine_core_test LIBS engine_core SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_core_icy_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_core_formats_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_core_playlist_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/engine_core_output_test.cpp)

include(${CMAKE_CURRENT_SOURCE_DIR}/windows/gui.cmake)

# The fuzz corpora, replayed by the same plain main as on Linux.
add_executable(replay_numbers ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/numbers.cpp)
target_link_libraries(replay_numbers PRIVATE tundrel_common)
target_include_directories(replay_numbers PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME fuzz_replay_numbers COMMAND replay_numbers ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/numbers)
set_tests_properties(fuzz_replay_numbers PROPERTIES LABELS windows TIMEOUT 300)

# The MP3 decoding path (core frame splitter, ACM) against ffmpeg: tones encoded with lame at several
# rates and channel counts at test time, decoded under Wine, compared on the Linux side.
add_executable(acm_decode ${CMAKE_CURRENT_SOURCE_DIR}/windows/acm_decode_main.cpp)
target_link_libraries(acm_decode PRIVATE engine_win32)
add_test(NAME engine_acm_decode
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/acm_decode_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            $<TARGET_FILE:acm_decode> ${CMAKE_CURRENT_BINARY_DIR}/acm_decode)
set_tests_properties(engine_acm_decode PROPERTIES LABELS windows TIMEOUT 300)

# The engine's entry points driven through fmodex.dll under Wine (windows/engine_e2e_check.py).
add_executable(engine_drive ${CMAKE_CURRENT_SOURCE_DIR}/windows/engine_drive_main.cpp)
target_include_directories(engine_drive PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(engine_drive fmodex)
add_test(NAME engine_e2e_wine
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/engine_e2e_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            $<TARGET_FILE:engine_drive> ${CMAKE_CURRENT_BINARY_DIR}/engine_e2e)
set_tests_properties(engine_e2e_wine PROPERTIES LABELS windows TIMEOUT 600)
# The same driver against real Icecast stations of its own (windows/engine_stations_check.py starts
# them on a free port: one case restarts the server).
add_test(NAME engine_stations_wine
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/engine_stations_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            $<TARGET_FILE:engine_drive> ${CMAKE_CURRENT_BINARY_DIR}/engine_stations)
set_tests_properties(engine_stations_wine PROPERTIES LABELS windows TIMEOUT 300)
# waveOut itself: Wine's PulseAudio driver into a null sink of the test's own, recorded with parec.
add_test(NAME engine_waveout_wine
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/engine_waveout_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            $<TARGET_FILE:engine_drive> ${CMAKE_CURRENT_BINARY_DIR}/engine_waveout)
set_tests_properties(engine_waveout_wine PROPERTIES LABELS windows TIMEOUT 120)

# The platform core on Win32 (tests/windows/), and the package check's byte logic.
tundrel_add_windows_test(pe_image_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/pe_image_test.cpp
    ${PROJECT_SOURCE_DIR}/platform/pe_image.cpp)
# Its own main: the killed-save test starts this program again as the saving child.
add_executable(platform_files_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/platform_files_test.cpp)
target_link_libraries(platform_files_test PRIVATE tundrel_platform_core gtest shell32 advapi32)
target_include_directories(platform_files_test PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME platform_files_test COMMAND platform_files_test)
set_tests_properties(platform_files_test PROPERTIES LABELS windows TIMEOUT 300)
tundrel_add_windows_test(http_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/windows/http_test.cpp
    LIBS tundrel_platform_core ws2_32)
# Windows need Wine's X11 driver: this one runs on a display of its own.
add_executable(updater_window_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/updater_window_test.cpp)
target_link_libraries(updater_window_test PRIVATE tundrel_platform_updater_gui user32 gtest gtest_main)
target_include_directories(updater_window_test PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME updater_window_test
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:updater_window_test>)
set_tests_properties(updater_window_test PROPERTIES LABELS windows TIMEOUT 300)

# The package signature table, as on Linux (updater_swap_test): cases made with minisign by
# windows/signature_cases_check.py, answered under Wine through UpdateFolder + packageTrusted.
add_executable(signature_cases ${CMAKE_CURRENT_SOURCE_DIR}/windows/signature_cases_main.cpp)
target_link_libraries(signature_cases PRIVATE tundrel_updater)
target_include_directories(signature_cases PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME updater_signature_wine
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/signature_cases_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            $<TARGET_FILE:signature_cases> ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/signature_cases)
set_tests_properties(updater_signature_wine PROPERTIES LABELS windows TIMEOUT 300)

# updaterlite.exe under Wine against a local release server (windows/updater_e2e_check.py): a good
# signed package swaps in and, after Yes, starts (the stand-in player leaves a file beside itself);
# a tampered one leaves the old player alone.
add_executable(marker_player ${CMAKE_CURRENT_SOURCE_DIR}/windows/marker_player.cpp)
set_target_properties(marker_player PROPERTIES WIN32_EXECUTABLE ON)
add_test(NAME updater_e2e_wine
    COMMAND xvfb-run -a python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/updater_e2e_check.py
            ${PROJECT_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:updaterlite> $<TARGET_FILE:marker_player>
            ${CMAKE_CURRENT_BINARY_DIR}/updater_e2e)
# Its own display (with a window manager) needs a prefix of its own: a prefix's windows share one display.
set_tests_properties(updater_e2e_wine PROPERTIES LABELS windows TIMEOUT 300
    ENVIRONMENT TUNDREL_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-e2e)

# TUNDRELlite.exe from dist/ under Wine as a user meets it (windows/radio_e2e_check.py): centred with
# see-through corners, the banner then the welcome text on the glass, a pick plays the local demo
# station with its title on the LCD, the knob, stop, the drag, power and the saved settings, the end
# at once without fmodex.dll, and the update to a newer signed version (marker_player as the new player).
add_test(NAME radio_e2e_wine
    COMMAND xvfb-run -a python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/radio_e2e_check.py
            ${PROJECT_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/dist ${PROJECT_VERSION}
            $<TARGET_FILE:marker_player> ${CMAKE_CURRENT_BINARY_DIR}/radio_e2e)
set_tests_properties(radio_e2e_wine PROPERTIES LABELS windows TIMEOUT 300
    RESOURCE_LOCK tundrel_local_stations ENVIRONMENT TUNDREL_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-radio)

# The player's subsystems without a display: the same unit tests as on Linux. Tests whose helpers
# are POSIX-only (settings_test: fork and file locks; stations_test: a Python server started by fork)
# stay in the Linux suite.
tundrel_add_windows_test(station_picker_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/station_picker_test.cpp
    LIBS tundrel_stations)
tundrel_add_windows_test(update_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/update_test.cpp
    LIBS tundrel_update ws2_32)
tundrel_add_windows_test(now_playing_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/now_playing_test.cpp
    LIBS tundrel_playback)
tundrel_add_windows_test(player_controls_test LIBS tundrel_playback SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/unit/player_controls_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/unit/fixtures/fake_screen.cpp
    ${PROJECT_SOURCE_DIR}/app/player_controls.cpp)

# The fuzz corpora of the file readers, the version text and the engine, replayed as on Linux.
foreach(replay settings_file:tundrel_settings stations:tundrel_stations version_text:tundrel_platform_core)
    string(REPLACE ":" ";" replay ${replay})
    list(GET replay 0 name)
    list(GET replay 1 lib)
    add_executable(replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replay_main.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
    target_link_libraries(replay_${name} PRIVATE ${lib})
    target_include_directories(replay_${name} PRIVATE ${PROJECT_SOURCE_DIR})
    add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS windows TIMEOUT 300)
endforeach()
# update_check.cpp alone: the version text needs neither the updater's image nor the network.
target_sources(replay_version_text PRIVATE ${PROJECT_SOURCE_DIR}/update/update_check.cpp)
foreach(target tags handles)
    add_executable(engine_${target}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/engine_${target}_fuzz.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/engine_replay_main.cpp ${PROJECT_SOURCE_DIR}/engine/api.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/engine_fake_stream.cpp)
    target_include_directories(engine_${target}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(engine_${target}_replay PRIVATE engine_core)
    add_test(NAME engine_${target}_fuzz_corpus
        COMMAND engine_${target}_replay ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/engine_${target})
    set_tests_properties(engine_${target}_fuzz_corpus PROPERTIES LABELS windows TIMEOUT 300)
endforeach()

# The installer (packaging/) under Wine in a prefix of its own: silent install, the shortcut, the
# installed-programs entry, and the uninstaller keeping the settings.
add_executable(installer_standin ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_standin.cpp)
set_target_properties(installer_standin PROPERTIES WIN32_EXECUTABLE ON)
add_test(NAME installer_wine
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer_check.py ${PROJECT_SOURCE_DIR}/scripts/wine-run
            ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/installer $<TARGET_FILE:installer_standin>
            $<TARGET_FILE:fmodex> ${PROJECT_VERSION} ${TUNDREL_WINDOWS_TARGET})
set_tests_properties(installer_wine PROPERTIES LABELS windows TIMEOUT 600)
