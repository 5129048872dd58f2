# vey_fetched_sources(OUT_VAR NAME SCRIPT DEPS_FOLDER FILE...)
# Sets OUT_VAR to a folder of third-party sources: VEY_<NAME>_SOURCE_DIR when the user gives one,
# else the folder the fetch script (scripts/SCRIPT, which prints it last) provides inside the
# build folder's _deps/DEPS_FOLDER. Every FILE must be inside it; anything less stops configuring.
function(vey_fetched_sources out_var name script deps_folder)
    set(VEY_${name}_SOURCE_DIR "" CACHE PATH "${name} sources (empty: fetch them with scripts/${script})")
    if(VEY_${name}_SOURCE_DIR)
        set(root "${VEY_${name}_SOURCE_DIR}")
    else()
        execute_process(
            COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/${script}" "${CMAKE_BINARY_DIR}/_deps/${deps_folder}"
            OUTPUT_VARIABLE out RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "scripts/${script} could not provide the ${name} sources (see above)")
        endif()
        string(STRIP "${out}" out)
        string(REGEX REPLACE ".*\n" "" root "${out}")
    endif()
    foreach(file IN LISTS ARGN)
        if(NOT EXISTS "${root}/${file}")
            message(FATAL_ERROR "no ${file} in the ${name} sources '${root}'")
        endif()
    endforeach()
    message(STATUS "${name} sources: ${root}")
    set(${out_var} "${root}" PARENT_SCOPE)
endfunction()
