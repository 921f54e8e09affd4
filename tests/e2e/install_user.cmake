# The per-user install and uninstall of the README, into a temporary home.
add_test(NAME install_user_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_user_check.py ${CMAKE_BINARY_DIR})
# The radio it starts is pointed at a port where nothing listens (TUNDREL_SERVER_URL).
set_tests_properties(install_user_check PROPERTIES LABELS e2e TIMEOUT 180)
