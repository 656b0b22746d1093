# Cross toolchain for Windows x64 with Debian's mingw-w64 (posix threads).
# MQD_WIN_DEPS names the folder of the cross-built libraries (scripts/build-windows-deps.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(MQD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MQD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MQD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MQD_MINGW_TRIPLE}-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MQD_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${MQD_MINGW_TRIPLE})
if (MQD_WIN_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${MQD_WIN_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(MQD_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if (MQD_WINE)
    # Through a wrapper that launches again when Wine ends a program before it starts.
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${MQD_WINE}")
endif()

# Self-contained binaries: no libgcc, libstdc++ or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
