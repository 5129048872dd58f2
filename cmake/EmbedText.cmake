# vey_embed_text(<target> <file> <symbol> [<file> <symbol> ...])
# Builds a static library whose symbols are the files' exact bytes, regenerated whenever a
# file changes, so the shader texts stay real files that can be read and validated alone.
function(vey_embed_text target)
    set(pairs "")
    set(files "")
    set(args ${ARGN})
    list(LENGTH args n)
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET args ${i} file)
        list(GET args ${j} symbol)
        get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND pairs "${abs}=${symbol}")
        list(APPEND files "${abs}")
    endforeach()
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
    string(REPLACE ";" "|" pairs_arg "${pairs}")
    add_custom_command(
        OUTPUT "${out}"
        COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DPAIRS=${pairs_arg}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
        DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
        COMMENT "Embedding text for ${target}"
        VERBATIM)
    add_library(${target} STATIC "${out}")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
