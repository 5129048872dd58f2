# GLEW compiled from its release sources into a static library that the plugin carries hidden
# inside itself, so its GL function table is never shared with a host that uses GLEW too.
# vey_glew_from_source(<folder holding include/GL/glew.h and src/glew.c>) defines GLEW::GLEW.
function(vey_glew_from_source dir)
    if(NOT EXISTS "${dir}/src/glew.c" OR NOT EXISTS "${dir}/include/GL/glew.h")
        message(FATAL_ERROR "No GLEW sources in '${dir}': run scripts/fetch_glew.sh CACHE_DIR and pass "
                            "-DVEY_GLEW_SOURCE_DIR=<the folder it prints>")
    endif()
    add_library(vey_glew STATIC "${dir}/src/glew.c")
    target_include_directories(vey_glew SYSTEM PUBLIC "${dir}/include")
    target_compile_definitions(vey_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
    set_target_properties(vey_glew PROPERTIES C_VISIBILITY_PRESET hidden)
    target_link_libraries(vey_glew PUBLIC OpenGL::GL)
    add_library(GLEW::GLEW ALIAS vey_glew)
endfunction()
