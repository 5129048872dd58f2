cmake_minimum_required(VERSION 3.18)
# Fails unless the DLL's export table names exactly plugMain and SetLogCallback (undecorated,
# as Windows hosts look them up) and its import table names only DLLs that every Windows
# system has: a runtime DLL (libstdc++, libgcc, winpthread, GLEW) would not be found next to
# the host's executable, and the host could not load the plugin.
# cmake -DOBJDUMP=... -DDLL=... [-DEXPECTED_EXPORTS=names] -P check_dll.cmake
# (an executable: -DEXPECTED_EXPORTS= for none)
if(DEFINED EXPECTED_EXPORTS)
    set(expected_exports "${EXPECTED_EXPORTS}")
else()
    set(expected_exports "SetLogCallback;plugMain")
endif()
set(system_dlls advapi32.dll gdi32.dll kernel32.dll msvcrt.dll opengl32.dll shell32.dll user32.dll)
# Windows' own DLLs that one program may use and the plugin may not (ffrender's server: ws2_32.dll).
if(DEFINED EXTRA_SYSTEM_DLLS)
    list(APPEND system_dlls ${EXTRA_SYSTEM_DLLS})
endif()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()

# The name table follows "[Ordinal/Name Pointer] Table" as lines "[   n] name".
string(FIND "${out}" "[Ordinal/Name Pointer] Table" at)
set(exports "")
if(at GREATER -1)
    string(SUBSTRING "${out}" ${at} -1 table)
    string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" rows "${table}")
    foreach(row IN LISTS rows)
        string(REGEX REPLACE "^\n[ \t]+\\[ *[0-9]+\\] " "" name "${row}")
        list(APPEND exports "${name}")
    endforeach()
endif()
list(SORT exports)

string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${out}")
set(imports "")
foreach(row IN LISTS rows)
    string(REGEX REPLACE "^DLL Name: " "" name "${row}")
    string(TOLOWER "${name}" name)
    list(APPEND imports "${name}")
endforeach()

set(foreign "")
foreach(name IN LISTS imports)
    if(NOT name IN_LIST system_dlls)
        list(APPEND foreign "${name}")
    endif()
endforeach()

message(STATUS "exports: ${exports}")
message(STATUS "imports: ${imports}")
if(NOT exports STREQUAL expected_exports)
    message(FATAL_ERROR "exports are '${exports}', expected exactly '${expected_exports}'")
endif()
if(foreign)
    message(FATAL_ERROR "imports DLLs that are not part of Windows: ${foreign}")
endif()
if(NOT "kernel32.dll" IN_LIST imports)
    message(FATAL_ERROR "no import table read from ${DLL}")
endif()
