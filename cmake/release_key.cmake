# The key that update packages must be signed with, and the release switch that refuses the
# development key. Used by the top CMakeLists.txt and, alone, by its test (tests/unit/release_key/).
#
# TUNDREL_RELEASE_PUBLIC_KEY: a minisign public key in base64 (the second line of its .pub file). The
# default is the development key the local server signs with, whose secret half is in the repository.
# TUNDREL_RELEASE=ON: configure fails when the trusted key is that development key, however it came
# (the default, -D, or a cache of an earlier configure).

# <out>: the bytes of a minisign Ed25519 public key ("Ed", an 8-byte key id, a 32-byte key: 56 base64
# characters without padding) as 84 lowercase hex digits; empty when <text> is not one.
function(tundrel_minisign_key_hex out text)
    set(${out} "" PARENT_SCOPE)
    string(STRIP "${text}" text)
    if(NOT text MATCHES "^[A-Za-z0-9+/]+$")
        return()
    endif()
    string(LENGTH "${text}" length)
    if(NOT length EQUAL 56)
        return()
    endif()
    set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    set(digits "0123456789abcdef")
    set(hex "")
    foreach(at RANGE 0 55 4)
        # Four characters are 24 bits, three bytes, six hex digits.
        set(group 0)
        foreach(k 0 1 2 3)
            math(EXPR index "${at} + ${k}")
            string(SUBSTRING "${text}" ${index} 1 c)
            string(FIND "${alphabet}" "${c}" value)
            math(EXPR group "(${group} << 6) | ${value}")
        endforeach()
        foreach(shift 20 16 12 8 4 0)
            math(EXPR nibble "(${group} >> ${shift}) & 15")
            string(SUBSTRING "${digits}" ${nibble} 1 digit)
            string(APPEND hex "${digit}")
        endforeach()
    endforeach()
    if(hex MATCHES "^4564") # "Ed"
        set(${out} "${hex}" PARENT_SCOPE)
    endif()
endfunction()

# Sets TUNDREL_RELEASE and TUNDREL_RELEASE_PUBLIC_KEY (cache) and checks the key; <dev_pub> is the
# development key's .pub file. A refusal is one line (a message starting with a space is not wrapped).
function(tundrel_release_key dev_pub)
    option(TUNDREL_RELEASE "A release build: refuse the development key for update packages" OFF)
    file(STRINGS "${dev_pub}" dev_key REGEX "^RW")
    set(TUNDREL_RELEASE_PUBLIC_KEY "${dev_key}" CACHE STRING "minisign public key of update packages")
    set(key "${TUNDREL_RELEASE_PUBLIC_KEY}")
    if(TUNDREL_RELEASE)
        tundrel_minisign_key_hex(trusted "${key}")
        tundrel_minisign_key_hex(dev "${dev_key}")
        if(NOT dev)
            message(FATAL_ERROR " TUNDREL_RELEASE=ON: no development key to compare with in ${dev_pub}")
        endif()
        # The key id and the key decide what verifies, so they are compared, not the text.
        string(SUBSTRING "${dev}" 4 -1 dev)
        if(trusted)
            string(SUBSTRING "${trusted}" 4 -1 trusted)
        endif()
        if(trusted STREQUAL dev)
            message(FATAL_ERROR " TUNDREL_RELEASE=ON: TUNDREL_RELEASE_PUBLIC_KEY is the development key of "
                "${dev_pub}, whose secret half is public; pass the release key's public half instead")
        endif()
        if(NOT trusted)
            message(FATAL_ERROR " TUNDREL_RELEASE=ON: TUNDREL_RELEASE_PUBLIC_KEY is not a minisign public key "
                "(the base64 line of a .pub file made by minisign -G)")
        endif()
    endif()
    if(NOT key MATCHES "^[A-Za-z0-9+/]+=*$")
        message(FATAL_ERROR " TUNDREL_RELEASE_PUBLIC_KEY is not a base64 minisign public key")
    endif()
endfunction()
