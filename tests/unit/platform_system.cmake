tundrel_add_gtest(platform_system_test LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_system_test.cpp
    LIBS tundrel_platform_core)
# The descriptor check again with close_range failing as on kernels before 5.11 (strace's fault
# injection; every process of the test is traced).
add_test(NAME StartProgram.PassesNoDescriptorOnWithoutCloseRange
    COMMAND strace -f -qq -o /dev/null -e trace=close_range -e inject=close_range:error=ENOSYS
        $<TARGET_FILE:platform_system_test> --gtest_filter=StartProgram.PassesNoDescriptorOn)
# LeakSanitizer cannot run under ptrace; the untraced test above is checked for leaks.
set_tests_properties(StartProgram.PassesNoDescriptorOnWithoutCloseRange PROPERTIES LABELS unit TIMEOUT 120
    ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
