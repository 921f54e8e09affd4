# The glue's reactions to play, a pick and the volume, against a fake engine (the binding's table
# of entry points) and a fake screen (the face and the picker): no display, no engine library.
tundrel_add_gtest(player_controls_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_controls_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fixtures/fake_screen.cpp
            ${PROJECT_SOURCE_DIR}/app/player_controls.cpp
    LIBS tundrel_playback)
