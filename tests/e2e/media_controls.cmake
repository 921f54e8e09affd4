# The desktop's media controls over a session bus of the test's own, and the sound through a PulseAudio
# server of its own (a null sink, recorded with parec). Plays the local demo stations.
tundrel_add_gtest(media_controls_test LABEL e2e
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_controls_test.cpp
    LIBS tundrel_e2e_harness
    LOCK
    FIXTURES local_stations
    TIMEOUT 180)
