# cmake -DTUNDREL_SOURCE_DIR=... -DWORK_DIR=... -P check.cmake
# Configures the small project beside this file with the development key passed every way a build can
# pass it, and with other keys: a release refuses the first with one line, and takes a key of its own.
set(project ${CMAKE_CURRENT_LIST_DIR})
set(dev_pub ${TUNDREL_SOURCE_DIR}/server/release-keys/dev.pub)
file(STRINGS ${dev_pub} dev_key REGEX "^RW")
# A key made with minisign -G for this test only; its secret half was never kept.
set(other_key "RWRxfsvXvH+PPp9YWi/wRVQ+FBXNOV4ejvS8tBW8N9l/4WDK4WiCM79D")
# The development key's id and key behind another algorithm name: what verifies is the same.
string(SUBSTRING "${dev_key}" 2 -1 dev_tail)
set(failures 0)

# configure(<name> <build folder> <expected: "ok" or a regex of the one-line reason> <cmake args>...)
function(configure name build expected)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${build} -DTUNDREL_SOURCE_DIR=${TUNDREL_SOURCE_DIR}
        ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(expected STREQUAL "ok")
        if(NOT result EQUAL 0)
            message(SEND_ERROR "${name}: configure failed: ${err}")
        endif()
    elseif(result EQUAL 0)
        message(SEND_ERROR "${name}: configure passed, expected: ${expected}")
    elseif(NOT err MATCHES "\n *${expected}\n")
        message(SEND_ERROR "${name}: configure failed without '${expected}': ${err}")
    else()
        message(STATUS "${name}: refused as expected")
    endif()
endfunction()

set(dev_reason "TUNDREL_RELEASE=ON: TUNDREL_RELEASE_PUBLIC_KEY is the development key of [^\n]*/server/release-keys/dev.pub, whose secret half is public[^\n]*")
set(shape_reason "TUNDREL_RELEASE=ON: TUNDREL_RELEASE_PUBLIC_KEY is not a minisign public key [^\n]*")
file(REMOVE_RECURSE ${WORK_DIR})

configure("release, default key" ${WORK_DIR}/default "${dev_reason}" -DTUNDREL_RELEASE=ON)
configure("release, development key by -D" ${WORK_DIR}/d "${dev_reason}" -DTUNDREL_RELEASE=ON
    "-DTUNDREL_RELEASE_PUBLIC_KEY=${dev_key}")
configure("release, development key with spaces" ${WORK_DIR}/spaces "${dev_reason}" -DTUNDREL_RELEASE=ON
    "-DTUNDREL_RELEASE_PUBLIC_KEY= ${dev_key}  ")
# A development build first fills the cache with the default; the release switch is added later.
configure("development build" ${WORK_DIR}/cache "ok")
configure("release, development key from the cache" ${WORK_DIR}/cache "${dev_reason}" -DTUNDREL_RELEASE=ON)
configure("release, development key under another algorithm name" ${WORK_DIR}/other-name "${shape_reason}"
    -DTUNDREL_RELEASE=ON "-DTUNDREL_RELEASE_PUBLIC_KEY=RX${dev_tail}")
configure("release, not a minisign key" ${WORK_DIR}/short "${shape_reason}" -DTUNDREL_RELEASE=ON
    -DTUNDREL_RELEASE_PUBLIC_KEY=RWQfoo)
configure("release, its own key" ${WORK_DIR}/own "ok" -DTUNDREL_RELEASE=ON
    "-DTUNDREL_RELEASE_PUBLIC_KEY=${other_key}")
configure("release, its own key replacing the cached one" ${WORK_DIR}/cache "ok" -DTUNDREL_RELEASE=ON
    "-DTUNDREL_RELEASE_PUBLIC_KEY=${other_key}")
configure("development build, development key" ${WORK_DIR}/dev-d "ok"
    "-DTUNDREL_RELEASE_PUBLIC_KEY=${dev_key}")
file(REMOVE_RECURSE ${WORK_DIR})
