# Cross build for 64-bit Windows with Debian's mingw-w64, POSIX thread model
# (std::thread and std::mutex come from winpthreads, linked in statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VYR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VYR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VYR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VYR_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VYR_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VYR_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
# Libraries built for Windows (VYR_WINDOWS_DEPS) come before the mingw root;
# programs are still run from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VYR_MINGW_TRIPLE} ${VYR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One self-contained executable: no libstdc++, libgcc or winpthread DLLs to
# ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows executables run under Wine on the build machine (test discovery).
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
