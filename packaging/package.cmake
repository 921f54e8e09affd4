# Makes the Windows downloads from a folder holding TUNDRELlite.exe and fmodex.dll:
#   <OUT>/Tundrel-<VERSION>-<TARGET>.zip        the two files and readme.txt
#   <OUT>/Tundrel-<VERSION>-<TARGET>-setup.exe  the per-user installer (installer.nsi, makensis)
# cmake -DFILES=<folder> -DOUT=<folder> -DVERSION=<x.y.z> -DTARGET=<win32|win64> -DMAKENSIS=<path>
#       [-DSKIP_ZIP=ON] -P package.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var FILES OUT VERSION TARGET MAKENSIS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "package.cmake: ${var} is not set")
    endif()
endforeach()
set(missing)
foreach(name TUNDRELlite.exe fmodex.dll)
    if(NOT EXISTS ${FILES}/${name})
        list(APPEND missing ${name})
    endif()
endforeach()
if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR "Cannot package Tundrel ${VERSION} (${TARGET}): ${missing} missing from ${FILES} "
        "(build the program first: cmake --build <build folder>)")
endif()

set(base Tundrel-${VERSION}-${TARGET})
set(stage ${OUT}/package-${TARGET})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})
file(COPY ${FILES}/TUNDRELlite.exe ${FILES}/fmodex.dll DESTINATION ${stage})
# Windows' own line ends, so that Notepad shows the lines.
file(READ ${CMAKE_CURRENT_LIST_DIR}/readme.txt readme)
string(CONFIGURE "${readme}" readme @ONLY)
string(REPLACE "\n" "\r\n" readme "${readme}")
file(WRITE ${stage}/readme.txt "${readme}")

if(NOT SKIP_ZIP)
    file(REMOVE ${OUT}/${base}.zip)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${base}.zip --format=zip
                            TUNDRELlite.exe fmodex.dll readme.txt
                    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Making ${base}.zip failed")
    endif()
    message(STATUS "Made ${OUT}/${base}.zip")
endif()

# makensis reads paths in its own syntax: forward slashes work, and the defines carry them.
file(REMOVE ${OUT}/${base}-setup.exe)
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DTARGET=${TARGET} -DFILES=${stage}
                        -DOUTFILE=${OUT}/${base}-setup.exe ${CMAKE_CURRENT_LIST_DIR}/installer.nsi
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${OUT}/${base}-setup.exe)
    message(FATAL_ERROR "makensis failed for ${base}-setup.exe")
endif()
message(STATUS "Made ${OUT}/${base}-setup.exe")
