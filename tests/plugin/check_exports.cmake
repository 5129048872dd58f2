# Fails unless the plugin's dynamic symbol table defines exactly plugMain and SetLogCallback,
# and unless it needs no GL library: GLEW is built in (static, hidden) and GL itself is
# resolved from the library the host loaded, so loading the plugin loads no GL library.
execute_process(COMMAND nm -D --defined-only "${PLUGIN}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "SetLogCallback;plugMain")
    message(FATAL_ERROR "exported symbols are '${names}', expected exactly SetLogCallback and plugMain")
endif()
message(STATUS "exports: ${names}")

# ldd lists the whole dependency tree, so a GL library pulled in indirectly shows as well.
execute_process(COMMAND ldd "${PLUGIN}" OUTPUT_VARIABLE deps RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "lib(GLEW|GL|GLX|OpenGL|EGL|GLdispatch|X11)[.][^ \t\n]*" gl "${deps}")
if(gl)
    message(FATAL_ERROR "the plugin needs GL libraries '${gl}'; it must load none:\n${deps}")
endif()
message(STATUS "needs no GL library")
