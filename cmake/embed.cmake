# tundrel_embed(<target> <symbol> <file> [DEPENDS <target>])
# Adds the bytes of <file> to <target> under the C++ declaration
#   extern "C" const unsigned char <symbol>[]; extern "C" const unsigned char <symbol>_end[];
# The file is read at build time through the assembler's .incbin, so a changed file re-links.
function(tundrel_embed target symbol file)
    cmake_parse_arguments(E "" "" "DEPENDS" ${ARGN})
    set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
    # PE objects keep read-only data in .rdata, have no section stack to go back on (the file holds
    # nothing else, so .text will do), and 32-bit Windows' C names carry a leading underscore.
    set(section .rodata)
    set(after .previous)
    set(label ${symbol})
    if(WIN32)
        set(section ".rdata,\\\"dr\\\"")
        set(after .text)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            set(label _${symbol})
        endif()
    endif()
    file(WRITE ${out}.in
"// Generated: the bytes of ${file}.
__asm__(\".section ${section}\\n\"
        \".global ${label}\\n\"
        \".balign 16\\n\"
        \"${label}:\\n\"
        \".incbin \\\"${file}\\\"\\n\"
        \".global ${label}_end\\n\"
        \"${label}_end:\\n\"
        \".byte 0\\n\"
        \"${after}\\n\");
")
    configure_file(${out}.in ${out} COPYONLY)
    set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
    target_sources(${target} PRIVATE ${out})
    if(E_DEPENDS)
        add_dependencies(${target} ${E_DEPENDS})
    endif()
endfunction()
