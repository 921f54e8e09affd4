# What the Windows builds add: resources (manifests) and the programs' files gathered in dist/.
enable_language(RC)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TUNDREL_WINDOWS_TARGET win32)
else()
    set(TUNDREL_WINDOWS_TARGET win64)
endif()

# tundrel_ship(<target> <gui|console|dll> [EXPORTS name...])
# Copies the target's file into dist/ after each build, and adds the test files_<target> (label
# "files", run natively, so also where Wine cannot run the target): the image kind and machine of
# this build's target, imports from Windows' own DLLs only and, for a DLL, exactly these exports.
function(tundrel_ship target kind)
    cmake_parse_arguments(S "" "" "EXPORTS" ${ARGN})
    set(shipped ${CMAKE_BINARY_DIR}/dist/$<TARGET_FILE_NAME:${target}>)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/dist
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${shipped})
    set(exports)
    if(S_EXPORTS)
        set(exports --exports ${S_EXPORTS})
    endif()
    add_test(NAME files_${target}
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-windows-image ${TUNDREL_WINDOWS_TARGET} ${kind} ${shipped} ${exports})
    set_tests_properties(files_${target} PROPERTIES LABELS files)
endfunction()
