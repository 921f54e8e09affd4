# The release switch refuses the development key: the check configured alone, in a small project.
add_test(NAME release_key_check COMMAND ${CMAKE_COMMAND} -DTUNDREL_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/release_key_check -P ${CMAKE_CURRENT_LIST_DIR}/release_key/check.cmake)
set_tests_properties(release_key_check PROPERTIES LABELS unit TIMEOUT 120)
