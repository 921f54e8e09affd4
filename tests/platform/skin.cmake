tundrel_add_gtest(skin_test LABEL platform
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/skin_test.cpp
    LIBS tundrel_skin
    ENV QT_QPA_PLATFORM=offscreen)
