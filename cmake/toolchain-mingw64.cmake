# Cross-compiling for 64-bit Windows with mingw-w64 on Debian.
# The -posix compilers are named explicitly: std::thread and std::mutex need them, and the
# system's default alternative is the -win32 flavour.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEY_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEY_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${VEY_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for Windows binaries")

set(CMAKE_FIND_ROOT_PATH /usr/${VEY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes inside every binary: a host loads the plugin from its own folder, where no
# libstdc++ or libgcc DLL would be found.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# On a Linux build machine the test programs run under Wine.
if(CMAKE_HOST_UNIX)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh")
endif()
