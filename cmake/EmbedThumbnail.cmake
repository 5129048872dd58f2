# vey_embed_thumbnail(<target> <png> <header> <namespace> <symbol>)
# Decodes <png> at build time into a generated source that defines the thumbnail's RGBA
# bytes, and adds it to <target>. The decoder (tools/png_embed, libpng) runs on the build
# machine only: the target gains no run-time dependency. A cross build compiles the decoder
# with the build machine's own compiler.
include(ExternalProject)

function(vey_embed_thumbnail target png header namespace symbol)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_thumbnail.cpp")
    if(CMAKE_CROSSCOMPILING)
        if(NOT TARGET vey_png_embed_native)
            ExternalProject_Add(vey_png_embed_native
                SOURCE_DIR "${PROJECT_SOURCE_DIR}/tools/png_embed"
                BINARY_DIR "${CMAKE_BINARY_DIR}/png_embed_native"
                CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
                INSTALL_COMMAND ""
                BUILD_BYPRODUCTS "${CMAKE_BINARY_DIR}/png_embed_native/png_embed")
        endif()
        set(tool "${CMAKE_BINARY_DIR}/png_embed_native/png_embed")
        set(tool_dependency vey_png_embed_native)
    else()
        if(NOT TARGET png_embed)
            add_subdirectory("${PROJECT_SOURCE_DIR}/tools/png_embed" "${CMAKE_BINARY_DIR}/png_embed")
        endif()
        set(tool "$<TARGET_FILE:png_embed>")
        set(tool_dependency png_embed)
    endif()
    add_custom_command(OUTPUT "${output}"
        COMMAND "${tool}" "${png}" "${output}" "${header}" "${namespace}" "${symbol}"
        DEPENDS "${png}" ${tool_dependency}
        COMMENT "Embedding ${png}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
endfunction()
