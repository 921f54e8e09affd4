# The Windows package check's byte logic, tested on every system.
tundrel_add_gtest(pe_image_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_image_test.cpp ${PROJECT_SOURCE_DIR}/platform/pe_image.cpp)
